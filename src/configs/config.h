#pragma once

#include <QString>

#include <chrono>

// Read-only product values.
class Config
{
public:
    virtual ~Config() = default;
    virtual QString componentKey() const = 0;
    virtual QString authRealm() const = 0;
    virtual QString authUsername() const = 0;
    // The service account's password; a setting.
    virtual QString authPassword() const = 0;
    virtual std::chrono::seconds subscriptionCheckPeriod() const = 0;
};
