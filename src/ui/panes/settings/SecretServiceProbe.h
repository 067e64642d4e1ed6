#pragma once

#include <QDBusConnection>

#include <qcoro/qcorotask.h>

namespace quillfen::ui {

// Whether the desktop has a Secret Service at all (running, or startable on
// demand) on the bus, where the account credentials are kept. Asks without
// starting one.
class SecretServiceProbe {
public:
    static constexpr const char *serviceName = "org.freedesktop.secrets";

    static QCoro::Task<bool> available(QDBusConnection bus = QDBusConnection::sessionBus());
};

} // namespace quillfen::ui
