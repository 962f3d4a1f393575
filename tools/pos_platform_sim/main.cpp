// pos-platform-sim: the terminal platform and the POS terminal's component on
// loopback, for tests and for the demo run. See README.md.

#include "sim_platform.h"

#include <QCommandLineParser>
#include <QGuiApplication>

#include <csignal>
#include <cstdio>

namespace {

// Exit code 2 marks each start-up failure reported here. std::exit does not unwind the stack, so
// main's locals are not destroyed. Being noreturn lets callers carry on as if the checked
// condition held.
[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "pos-platform-sim: %s\n", qUtf8Printable(message));
    std::exit(2);
}

// Both bounds are allowed. An option left out arrives as its fallback text and passes the same
// check. Text such as "12x" or an empty value clears ok, and --amqp-port 0 fails its lower bound
// of 1.
int intOption(const QCommandLineParser &parser, const QString &name, int min, int max)
{
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < min || value > max)
        fail(QStringLiteral("--%1 must be a number from %2 to %3").arg(name).arg(min).arg(max));
    return value;
}

} // namespace

int main(int argc, char *argv[])
{
    // The pictures are drawn with text; no window is ever shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A broker that vanishes mid-publish must not kill the simulator (Windows
    // has no such signal: a write to a closed socket fails there).
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // Built after the environment variable is set, because the platform plugin is chosen in this
    // constructor.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pos-platform-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulates the terminal platform and the POS terminal's guest screen component."));
    parser.addHelpOption();
    // The fallbacks come from a default SimOptions, so the help text and the values used when an
    // option is missing can't drift apart.
    const SimOptions defaults;
    // Each option added here takes a value. parser.value() returns the fallback when the option is
    // absent, so the reads below need no isSet() check.
    auto option = [&parser](const char *name, const char *description, const QString &fallback) {
        QCommandLineOption o(QString::fromLatin1(name), QString::fromLatin1(description), QStringLiteral("value"),
                             fallback);
        parser.addOption(o);
    };
    option("port", "HTTP port on 127.0.0.1; 0 picks a free one.", QStringLiteral("0"));
    option("amqp-host", "Broker host (handed to the display and used to publish).", defaults.amqp.host);
    option("amqp-port", "Broker port.", QString::number(defaults.amqp.port));
    option("amqp-user", "Broker user.", defaults.amqp.user);
    option("amqp-password", "Broker password.", defaults.amqp.password);
    option("amqp-vhost", "Broker virtual host.", defaults.amqp.vhost);
    option("amqp-timeout-ms", "Longest wait on the broker per step.", QString::number(defaults.amqp.timeoutMs));
    option("auth-password", "Password of the service account at the token endpoint.", defaults.authPassword);
    option("pair-code", "A pairing code valid from the start (for a day).", QString());
    option("scenario", "Scenario file to play in a loop from the start.", QString());
    // The macro has to be a string literal defined by the build, since QStringLiteral accepts
    // nothing else.
    option("scenario-dir", "Where scenario names without a path are looked up.", QStringLiteral(GD_SIM_SCENARIO_DIR));
    option("step-ms", "How long a scenario step stays when it names no delay.", QString::number(defaults.stepMs));
    option("pos-terminal-id", "Id of the simulated POS terminal.", defaults.posTerminalId);
    option("component-name", "Name of the POS terminal's component that takes the subscription.",
           defaults.componentName);
    option("settings-pin", "Settings PIN handed out in the terminal configuration.", defaults.settingsPin);
    option("session-timeout-minutes", "Session time-out handed out in the terminal configuration.",
           QString::number(defaults.sessionTimeoutMinutes));
    // process() ends the program itself for --help and for unknown options, so the code below sees
    // a command line that parsed.
    parser.process(app);
    // Catches a forgotten pair of dashes: "port 8080" would otherwise be ignored and a random port
    // used.
    if (!parser.positionalArguments().isEmpty())
        fail(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    SimOptions options;
    // The cast loses nothing, as intOption has already limited the value to 65535.
    options.port = static_cast<quint16>(intOption(parser, QStringLiteral("port"), 0, 65535));
    options.amqp.host = parser.value(QStringLiteral("amqp-host"));
    options.amqp.port = intOption(parser, QStringLiteral("amqp-port"), 1, 65535);
    options.amqp.user = parser.value(QStringLiteral("amqp-user"));
    options.amqp.password = parser.value(QStringLiteral("amqp-password"));
    options.amqp.vhost = parser.value(QStringLiteral("amqp-vhost"));
    // At most 600000 ms, ten minutes. The step time below may go up to 3600000 ms, one hour, and
    // may also be 0.
    options.amqp.timeoutMs = intOption(parser, QStringLiteral("amqp-timeout-ms"), 1, 600000);
    options.authPassword = parser.value(QStringLiteral("auth-password"));
    options.pairCode = parser.value(QStringLiteral("pair-code"));
    options.scenarioFile = parser.value(QStringLiteral("scenario"));
    options.scenarioDir = parser.value(QStringLiteral("scenario-dir"));
    options.stepMs = intOption(parser, QStringLiteral("step-ms"), 0, 3600000);
    options.posTerminalId = parser.value(QStringLiteral("pos-terminal-id"));
    options.componentName = parser.value(QStringLiteral("component-name"));
    options.settingsPin = parser.value(QStringLiteral("settings-pin"));
    options.sessionTimeoutMinutes = intOption(parser, QStringLiteral("session-timeout-minutes"), 0, 1000000);
    // An explicit empty value, as in --component-name=, overrides the fallback, so it has to be
    // refused here.
    if (options.posTerminalId.isEmpty() || options.componentName.isEmpty())
        fail(QStringLiteral("--pos-terminal-id and --component-name must not be empty"));

    SimPlatform platform(options);
    QString error;
    // Listening comes before the announcement, so the port printed is the one really bound, even
    // when 0 was asked for.
    if (!platform.listen(&error))
        fail(QStringLiteral("cannot listen on port %1: %2").arg(options.port).arg(error));
    // The first line on stdout: whoever started us waits for it.
    std::printf("listening on %u\n", static_cast<unsigned>(platform.port()));
    // Stdout is usually block buffered when it goes to a pipe. Without the flush the line would
    // stay in the buffer while the event loop runs, and the waiting starter would not see it.
    std::fflush(stdout);

    // 24 * 3600 is 86400 seconds, the day promised in the option's help.
    if (!options.pairCode.isEmpty())
        platform.issuePairCode(options.pairCode, 24 * 3600);
    // An empty name skips playback. A scenario that can't be played ends the program with code 2
    // even though the port has already been announced.
    if (!options.scenarioFile.isEmpty() &&
        !platform.playScenario(options.scenarioFile, true, options.stepMs, false, &error))
        fail(error);
    // platform is a local of main, so it lives until the event loop returns.
    return QCoreApplication::exec();
}
