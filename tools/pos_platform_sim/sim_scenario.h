#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

struct SimScenarioStep {
    QString note;
    QJsonObject context;
    int delayMs = -1; // how long the step stays before the next; -1: the player's default
};

// A scenario file: {"description", "steps": [{"note", "delay_ms", "context"}]}.
// Texts may name "{{sim}}" (the simulator's own address, for its pictures)
// and "{{pos_terminal_id}}" (the simulated POS terminal); both are filled in
// on loading.
struct SimScenario {
    QString file;
    QString description;
    QList<SimScenarioStep> steps;

    static std::optional<SimScenario> load(const QString &file, const QString &baseUrl, const QString &posTerminalId,
                                           QString *error);
};

// Plays a scenario's steps in order, on a timer or one step per next().
class SimScenarioPlayer final : public QObject
{
    Q_OBJECT
public:
    explicit SimScenarioPlayer(QObject *parent = nullptr);

    // Emits the first step at once.
    void start(SimScenario scenario, bool loop, int stepMs, bool manual);
    // Emits the following step; false when a scenario without loop is over
    // or none is loaded.
    bool next();
    void stop();
    bool isRunning() const { return m_running; }
    QJsonObject state() const;

Q_SIGNALS:
    void stepDue(const QJsonObject &context, const QString &note);

private:
    void emitCurrent();

    SimScenario m_scenario;
    QTimer m_timer;
    qsizetype m_index = -1;
    int m_loopsDone = 0;
    int m_stepMs = 3000;
    bool m_loop = false;
    bool m_manual = false;
    bool m_running = false;
};
