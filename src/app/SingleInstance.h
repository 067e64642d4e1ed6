#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace quillfen::ui {

// One Quillfen per session: two engines over the same files would lose what the
// other wrote. The first process owns a well-known name on the session bus; a
// later one finds it taken and asks the owner to show its panel instead.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quillfen.Quillfen")

public:
    static constexpr const char *serviceName = "org.quillfen.Quillfen";
    static constexpr const char *objectPath = "/org/quillfen/Quillfen";

    enum class Claim {
        First,   // this process owns the name
        Running, // another process owns it
        NoBus,   // no session bus: nothing to claim, nothing to ask
    };

    explicit SingleInstance(QDBusConnection bus, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the name unless another process holds it. The object that answers
    // the name is in place before the name is taken, so no request finds it missing.
    Claim claim();

    // Asks the process that owns the name to show its panel; false when it does not answer.
    static bool askToShowPanel(QDBusConnection bus);

public Q_SLOTS:
    Q_SCRIPTABLE void ShowPanel();

Q_SIGNALS:
    void showPanelRequested();

private:
    QDBusConnection bus_;
    bool registered_ = false;
};

} // namespace quillfen::ui
