#include "fuzz_targets.h"

#include "app/api/request_exception_mapper.h"
#include "app/app_resources.h"
#include "app/libs/ornelo_core/models/build_config.h"
#include "app/libs/ornelo_core/models/design_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_base_url.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/models/app_context.h"
#include "app/models/auth_data.h"
#include "app/models/connect_response.h"
#include "app/models/json_read.h"
#include "app/models/rabbit_message.h"
#include "app/models/root_payload.h"
#include "app/services/service_app_context.h"
#include "app/services/service_payloads.h"
#include "app/services/service_rabbit.h"
#include "app/services/service_terminals.h"
#include "support/app/app_paths.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/libs/translator/translator_service.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_storage.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <typeinfo>

using namespace Qt::StringLiterals;

namespace FuzzTargets {
namespace {

// The display's own id and the terminal it is paired with; the seed messages
// in fuzz/corpus/rabbit_message are addressed with these.
constexpr auto kOwnTerminalId = "5d0c1f2e-7a3b-4c8d-9e1f-0a2b3c4d5e6f"_L1;

constexpr auto kPairing = R"({"seconds_left": 283, "payload": {
  "connection": {"terminal_id": "1b7e6c3a-0d2f-4a5e-8b9c-7d6e5f4a3b2c", "component_name": "pos-front"},
  "terminal_info": {"terminal": {"id": "t-17", "name": "T1"}, "terminal_group": {"id": "g-3", "name": "G"},
                    "restaurant": {"name": "R", "company_name": "C", "address": "A"}}}})"_L1;

constexpr auto kConnection = R"({"id": "c0ffee00-1234-4abc-8def-0123456789ab", "number": 42,
  "rabbit_mq_config": {"user": "u", "password": "p", "vhost": "/pos", "host": "mq.example.test", "port": "5673"},
  "config": {"data": {"session_timeout_minutes": 10, "settings_pin": "4417"}},
  "attributes": [], "tasks": []})"_L1;

[[noreturn]] void fail(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "FUZZ FAULT: %s %s\n", what, qPrintable(detail));
    std::abort();
}

QJsonObject objectOf(QLatin1StringView json)
{
    return JsonRead::rootObject(JsonRead::decode(QByteArray(json.data(), json.size())));
}

// Each reader below lets exactly the exceptions through to this point that
// its caller in the product catches and logs; anything else escapes the
// entry and ends the process.
template <typename F> void tolerateParseErrors(F &&f)
{
    try {
        f();
    } catch (const JsonParseError &) {
    }
}

// Read a stored record the way start-up does, then save and read it again:
// what one start saves, the next must restore unchanged.
template <typename T> void storedRecord(const QByteArray &data)
{
    std::optional<T> record;
    tolerateParseErrors([&] { record = T::fromJson(JsonRead::rootObject(JsonRead::decode(data))); });
    if (!record)
        return;
    const QByteArray saved = QJsonDocument(record->toJson()).toJson(QJsonDocument::Compact);
    T back;
    try {
        back = T::fromJson(JsonRead::rootObject(JsonRead::decode(saved)));
    } catch (const JsonParseError &e) {
        fail("a saved record does not read back:", e.message());
    }
    if (!(back == *record))
        fail("a saved record reads back different:", QString::fromUtf8(saved));
}

void touch(const Order &order)
{
    (void)order.getTotalPrice();
    (void)order.isPayed();
    for (const OrderItem &item : order.orderItems) {
        (void)item.primary.getTotalPrice();
        (void)item.primary.getDishTotalPrice();
        (void)item.primary.isEmpty();
        if (item.secondary)
            (void)item.secondary->getTotalPrice();
        (void)getTotalPrice(item.modifiers);
    }
}

} // namespace

void init()
{
    static bool done = false;
    if (done)
        return;
    done = true;

    if (!QCoreApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "gd-fuzz";
        static char *argv[] = {name, nullptr};
        new QGuiApplication(argc, argv); // lives as long as the process
    }
    initAppResources();

    static QTemporaryDir dataDir;
    if (!dataDir.isValid())
        fail("no temporary data directory");
    AppPaths::setDataDir(dataDir.path());
    Logger::instance().setDocumentsDir(AppPaths::documentsDir());
    Logger::instance().registerLogger(false);

    ServiceLocator &locator = ServiceLocator::instance();
    locator.registerLazySingleton<ToolsStorage>([] { return std::make_shared<ToolsStorage>(); });
    locator.registerLazySingleton<ToolsEventBus>([] { return std::make_shared<ToolsEventBus>(); });
    locator.registerLazySingleton<ServiceTerminals>([] { return std::make_shared<ServiceTerminals>(); });
    locator.registerLazySingleton<ServicePayloads>([] { return std::make_shared<ServicePayloads>(); });
    locator.registerLazySingleton<ServiceAppContext>([] { return std::make_shared<ServiceAppContext>(); });
    locator.registerLazySingleton<ServiceOrneloBuildConfig>(
        [] { return std::make_shared<ServiceOrneloBuildConfig>(); });
    locator.registerLazySingleton<ServiceOrneloBaseUrl>([] { return std::make_shared<ServiceOrneloBaseUrl>(); });
    locator.registerLazySingleton<ServiceOrneloDesign>([] { return std::make_shared<ServiceOrneloDesign>(); });
    ServiceOrneloDesign::installBuildConfigHook();

    QCoro::waitFor(di<ToolsStorage>().init());
    di<ToolsStorage>().putString(QString(ServiceTerminals::keyTerminalId), QString(kOwnTerminalId));
    di<ServiceTerminals>().init();
    di<ServicePayloads>().setData(RootPayload::fromJson(objectOf(kPairing)));
    di<ServiceTerminals>().setData(ConnectResponse::fromJson(objectOf(kConnection)));
    if (di<ServiceTerminals>().getTerminalId() != kOwnTerminalId)
        fail("the display did not take its fixed id");
    // The crash reporter stays unstarted (its reports are held, a bounded
    // few): its fatal-signal handler would take SIGABRT ahead of libFuzzer,
    // which then installs none and keeps no input of the fault it was shown.
}

void appContext(const QByteArray &data)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    std::optional<AppContext> context;
    tolerateParseErrors([&] { context = AppContext::fromJson(doc.object()); });
    if (!context)
        return;
    if (context->order)
        touch(*context->order);
    (void)context->isPaymentScreen();
    // What the data export writes reads back as the same context.
    const QJsonObject written = context->toJson();
    try {
        if (!(AppContext::fromJson(written) == *context))
            fail("a context reads back different from its own JSON:",
                 QString::fromUtf8(QJsonDocument(written).toJson(QJsonDocument::Compact)));
    } catch (const JsonParseError &e) {
        fail("a context does not read back from its own JSON:", e.message());
    }
}

void rabbitMessage(const QByteArray &data)
{
    tolerateParseErrors([&] {
        const RabbitMessage message = RabbitMessage::fromBody(data);
        (void)message.terminalId();
        (void)message.key();
        (void)message.isConfigUpdate();
        (void)message.isGsUpdateContext();
        (void)message.toJson();
        if (const UpdateConfigData *config = message.updateConfig())
            (void)config->data.toLogText();
    });
    // The listener catches everything a body can cause; a fresh one per input
    // so that the age filter starts from nothing each time.
    ServiceRabbit listener;
    listener.onMessage(data);
    // What the display keeps of a message until the next one comes (the
    // context, the log lines of the logs screen) is let go here: memory held
    // past one input makes libFuzzer suspect a leak and scan the whole heap,
    // some 30 ms an input, which left time for almost no inputs at all.
    di<ServiceAppContext>().clear();
    Logger::instance().cache().clear();
}

void buildConfig(const QByteArray &data)
{
    QByteArray bytes = data;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    std::optional<BuildConfig> config;
    tolerateParseErrors([&] { config = BuildConfig::fromJson(JsonRead::rootObject(JsonRead::decode(bytes))); });
    if (!config)
        return;
    for (auto it = config->textsModel.constBegin(); it != config->textsModel.constEnd(); ++it)
        (void)config->getTranslate(it.key());
    (void)config->toJson();
    // Storing it rebuilds the design; that step catches and logs its own
    // failures.
    di<ServiceOrneloBuildConfig>().setBuildConfig(*config);
}

void designConfig(const QByteArray &data)
{
    try {
        const DesignConfig config = DesignConfig::fromJson(JsonRead::rootObject(JsonRead::decode(data)));
        (void)config.isDefaultUpperCase();
        (void)config.getProductImageShape();
        (void)config.toJson();
        const DesignConfig themed = ServiceOrneloDesign::applyColorTheme(config);
        (void)DesignActive::from(themed);
    } catch (const JsonParseError &) {
    } catch (const std::logic_error &e) {
        // A missing preset object; the design rebuild catches that and keeps
        // the previous design. Any other logic_error is a fault.
        if (typeid(e) != typeid(std::logic_error))
            throw;
    }
}

void translate(const QByteArray &data)
{
    const ReadTranslateFileResult result = TranslatorService::parse(QString::fromUtf8(data));
    for (const TranslateRow &row : result.rows)
        (void)row.values.value(u"ru"_s);
}

void authData(const QByteArray &data)
{
    storedRecord<AuthData>(data);
}

void rootPayload(const QByteArray &data)
{
    storedRecord<RootPayload>(data);
}

void connectResponse(const QByteArray &data)
{
    storedRecord<ConnectResponse>(data);
}

void errorMapper(const QByteArray &data)
{
    HttpResponse response;
    response.statusCode = 400;
    response.body = data;
    try {
        const RequestException e = RequestExceptionMapper().instanceException(response);
        (void)e.toString();
        (void)e.what();
    } catch (const std::runtime_error &e) {
        // The one refusal the mapper documents: a non-text "error_code".
        if (typeid(e) != typeid(std::runtime_error))
            throw;
    }
}

std::span<const Target> all()
{
    static constexpr std::array<Target, 9> kTargets{{
        {"app_context", appContext},
        {"rabbit_message", rabbitMessage},
        {"build_config", buildConfig},
        {"design_config", designConfig},
        {"translate", translate},
        {"auth_data", authData},
        {"root_payload", rootPayload},
        {"connect_response", connectResponse},
        {"error_mapper", errorMapper},
    }};
    return kTargets;
}

} // namespace FuzzTargets
