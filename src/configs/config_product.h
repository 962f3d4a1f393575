/*
 * The product's Config: fixed names, a 60-second subscription check period and a password that
 * comes from the settings.
 */
#pragma once

#include "configs/config.h"

class ConfigProduct final : public Config
{
public:
    QString componentKey() const override;
    QString authRealm() const override;
    QString authUsername() const override;
    QString authPassword() const override;
    std::chrono::seconds subscriptionCheckPeriod() const override { return std::chrono::seconds(60); }
};
