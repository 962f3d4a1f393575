#pragma once

#include "app/models/connect_data.h"
#include "app/models/connect_response.h"
#include "app/models/task_data.h"
#include "support/libs/rest/rest_client_base.h"

// The platform's terminals service. Requests carry the platform token as a
// bearer token; a 401 is answered by one token refresh and one repeat.
class TerminalsRestClient final : public RestClientBase
{
public:
    // Base URL from the settings (terminalsBaseUrl).
    TerminalsRestClient();
    explicit TerminalsRestClient(QString baseUrl);

    // Registers this display as a component of its own terminal id. Ids and
    // component names travel as single path segments.
    QCoro::Task<ConnectResponse> sendConnect(QString componentKey, ConnectData data, QString terminalId);
    // Sends a task to a terminal's component and waits for its outcome.
    QCoro::Task<TaskResponse> sendTask(QString componentName, TaskData data, bool sync, QString terminalId);

    // What the client adds to the HTTP client the builder made: the token
    // refresh, with a retry client of its own, and the crash capture.
    static void configureClient(HttpClient &client);
};
