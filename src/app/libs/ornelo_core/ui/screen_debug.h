#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// The debug screen: design switches, a build configuration loaded by URL,
// slowed requests, the log file switch and the reset of the pairing. Only
// staff reach it (DebugAccess).
class ScreenDebug final : public QWidget
{
    Q_OBJECT
public:
    explicit ScreenDebug(QWidget *parent = nullptr);

    QPlainTextEdit *urlField() const { return m_url; }
    QLineEdit *secretField() const { return m_secret; }
    QLineEdit *slowUrlField() const { return m_slowUrl; }
    QLineEdit *slowMsField() const { return m_slowMs; }
    QCheckBox *logFileSwitch() const { return m_logFile; }
    QPushButton *builtInConfigButton() const { return m_builtIn; }

    // "Загрузить конфиг": the configuration at "Url" with "Secret", applied
    // only when its design builds; a failure changes nothing.
    QCoro::Task<void> loadConfig();
    // "Использовать встроенный конфиг": back to the shipped configuration. A
    // closing program would leave the guest a blank screen, so the display
    // starts itself again with the same arguments.
    void useBuiltInConfig();
    // Seam for tests: what replaces the restart.
    static void setRestartHook(std::function<void()> hook);

    Q_INVOKABLE void rebuild();

private:
    QWidget *section(const QString &title, QVBoxLayout **body);
    QWidget *items(const QStringList &names, const QString &marked, std::function<void(const QString &)> onTap);
    QCheckBox *switchRow(const QString &text, bool on);
    QLineEdit *field(const QString &label, QWidget *parent);

    QWidget *m_content = nullptr;
    QPlainTextEdit *m_url = nullptr;
    QLineEdit *m_secret = nullptr;
    QLineEdit *m_slowUrl = nullptr;
    QLineEdit *m_slowMs = nullptr;
    QCheckBox *m_logFile = nullptr;
    QPushButton *m_builtIn = nullptr;
    QString m_urlText;
    QString m_secretText;
    bool m_loading = false;
};
