/*
 * Loads a scenario file into a list of steps and plays them back as stepDue signals.
 * SimScenario::load() checks the file and fills in its placeholders up front, so playback has no
 * parsing or errors left to handle. The player then circles between emitCurrent(), which arms the
 * timer and emits, and next(), which moves the index and calls emitCurrent() again. In manual mode
 * the timer stays off and the caller drives next().
 */
#include "sim_scenario.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// Rebuilds the value recursively, replacing placeholders in strings at any depth: "{{sim}}/a.png"
// becomes baseUrl followed by "/a.png". Object keys are kept as they are, and numbers, booleans
// and null pass through.
QJsonValue substitute(const QJsonValue &value, const QString &baseUrl, const QString &posTerminalId)
{
    if (value.isString()) {
        QString text = value.toString();
        text.replace(QLatin1String("{{sim}}"), baseUrl);
        text.replace(QLatin1String("{{pos_terminal_id}}"), posTerminalId);
        return text;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const auto &item : value.toArray())
            out.append(substitute(item, baseUrl, posTerminalId));
        return out;
    }
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            out.insert(it.key(), substitute(it.value(), baseUrl, posTerminalId));
        return out;
    }
    return value;
}

} // namespace

// One bad step rejects the whole file. *error is written on failure alone and must not be null.
std::optional<SimScenario> SimScenario::load(const QString &file, const QString &baseUrl, const QString &posTerminalId,
                                             QString *error)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(file, f.errorString());
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("%1 is not JSON: %2 at offset %3")
                     .arg(file, parseError.errorString())
                     .arg(parseError.offset);
        return std::nullopt;
    }
    // A missing or mistyped "steps" and a root that is not an object both yield an empty array
    // here, so one check covers them.
    const QJsonArray steps = doc.object().value(QLatin1String("steps")).toArray();
    if (!doc.isObject() || steps.isEmpty()) {
        *error = QStringLiteral("%1 has no \"steps\" list").arg(file);
        return std::nullopt;
    }

    SimScenario scenario;
    scenario.file = file;
    scenario.description = doc.object().value(QLatin1String("description")).toString();
    for (qsizetype i = 0; i < steps.size(); ++i) {
        // A step that is not an object turns into an empty one and fails the context check. Step
        // numbers in the messages count from 0.
        const QJsonObject step = steps[i].toObject();
        const QJsonValue context = step.value(QLatin1String("context"));
        if (!context.isObject()) {
            *error = QStringLiteral("%1: step %2 has no \"context\" object").arg(file).arg(i);
            return std::nullopt;
        }
        SimScenarioStep out;
        out.note = step.value(QLatin1String("note")).toString();
        out.context = substitute(context, baseUrl, posTerminalId).toObject();
        // An absent delay keeps -1, the player's default; an explicit null counts as present and
        // is rejected.
        if (const QJsonValue delay = step.value(QLatin1String("delay_ms")); !delay.isUndefined()) {
            if (!delay.isDouble() || delay.toDouble() < 0) {
                *error = QStringLiteral("%1: step %2 has a bad \"delay_ms\"").arg(file).arg(i);
                return std::nullopt;
            }
            out.delayMs = delay.toInt();
        }
        scenario.steps.append(out);
    }
    return scenario;
}

SimScenarioPlayer::SimScenarioPlayer(QObject *parent) : QObject(parent)
{
    // Single shot, because steps can have different delays and emitCurrent() sets the next one.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { next(); });
}

// Replaces whatever was playing. The scenario needs at least one step, since emitCurrent() indexes
// without checking; load() guarantees that.
void SimScenarioPlayer::start(SimScenario scenario, bool loop, int stepMs, bool manual)
{
    m_timer.stop();
    m_scenario = std::move(scenario);
    m_loop = loop;
    m_manual = manual;
    m_stepMs = stepMs;
    m_loopsDone = 0;
    m_index = 0;
    m_running = true;
    emitCurrent();
}

bool SimScenarioPlayer::next()
{
    if (!m_running)
        return false;
    // A call by hand cancels the pending tick, which would otherwise advance a second time too
    // early.
    m_timer.stop();
    // With 3 steps, index 2 is the last: a loop wraps to 0, otherwise playback ends and the index
    // stays at 2.
    if (m_index + 1 >= m_scenario.steps.size()) {
        if (!m_loop) {
            m_running = false;
            return false;
        }
        ++m_loopsDone;
        m_index = 0;
    } else {
        ++m_index;
    }
    emitCurrent();
    return true;
}

// Keeps the scenario and index for state(), but next() returns false until another start().
void SimScenarioPlayer::stop()
{
    m_timer.stop();
    m_running = false;
}

void SimScenarioPlayer::emitCurrent()
{
    const SimScenarioStep &step = m_scenario.steps[m_index];
    // Armed before the signal, so a slot that calls stop() really stops playback. A delay of 0 is
    // a valid choice, hence >= 0.
    if (!m_manual)
        m_timer.start(step.delayMs >= 0 ? step.delayMs : m_stepMs);
    Q_EMIT stepDue(step.context, step.note);
}

// Before the first start() the index is -1 and the step count 0.
QJsonObject SimScenarioPlayer::state() const
{
    return QJsonObject{
        {QLatin1String("file"), m_scenario.file},
        {QLatin1String("running"), m_running},
        {QLatin1String("manual"), m_manual},
        {QLatin1String("loop"), m_loop},
        {QLatin1String("steps"), m_scenario.steps.size()},
        {QLatin1String("index"), m_index},
        {QLatin1String("loops_done"), m_loopsDone},
    };
}
