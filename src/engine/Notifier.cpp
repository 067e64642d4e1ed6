/*
 * Posts payment events as desktop notifications over D-Bus. notify() only queues a batch and
 * starts drain() unless it is already running; drain() takes the batches in order, asks the
 * service what it supports, posts the events one by one and queues the sale sounds and
 * batchHandled(). An accepted post goes through remember(), which ties the event's identifier to
 * the service's id so that a repost replaces the earlier notification. serverIds_, identifiers_
 * and postedOrder_ hold the same entries under different keys and must change together. The
 * coroutines can outlive the object, so after a wait they check a QPointer or touch only locals.
 */
#include "Notifier.h"

#include "SaleSound.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>
#include <QPointer>
#include <QVariantMap>

#include <qcoro/qcorodbuspendingcall.h>

#include <array>
#include <charconv>

namespace quillfen {

namespace {

Q_LOGGING_CATEGORY(lcNotifier, "quillfen.notifier", QtWarningMsg)

// Event texts are never logged: descriptions may name a customer.

QString escapeMarkup(const QString &text) {
    // Each source character is handled once, so the ampersand of an inserted entity is not escaped
    // again: "A&B <x>" becomes "A&amp;B &lt;x&gt;".
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': escaped += QLatin1String("&amp;"); break;
        case '<': escaped += QLatin1String("&lt;"); break;
        case '>': escaped += QLatin1String("&gt;"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

QString twoDecimals(double value) {
    if (value == 0)
        value = 0; // no "-0.00"
    // Room for the longest fixed form of a double: 309 digits, a sign and ".00".
    std::array<char, 320> buffer{};
    // std::to_chars ignores the locale, so the decimal separator is a point on every desktop: 49
    // gives "49.00".
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 2);
    if (error != std::errc())
        return {};
    return QString::fromLatin1(buffer.data(), end - buffer.data());
}

QDBusMessage serviceCall(const QString &service, const char *method) {
    return QDBusMessage::createMethodCall(service, QLatin1String(Notifier::objectPath),
                                          QLatin1String(Notifier::interfaceName), QLatin1String(method));
}

bool isRevenue(RevenueKind kind) {
    return kind == RevenueKind::new_ || kind == RevenueKind::recurring;
}

constexpr int timeoutMs = static_cast<int>(Notifier::callTimeout.count());

} // namespace

Notifier::Notifier(QDBusConnection bus, SaleSound *saleSound, QString service, QObject *parent)
    : QObject(parent), bus_(std::move(bus)), saleSound_(saleSound), service_(std::move(service)) {
    // Qt looks the slot up by this text at run time, so renaming notificationClosed() or changing
    // its two uint parameters would still compile but end the delivery.
    bus_.connect(service_, QLatin1String(objectPath), QLatin1String(interfaceName),
                 QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint)));
    auto *watcher = new QDBusServiceWatcher(service_, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
        // lastSerial_ is not reset with the maps; serials keep rising, so postedOrder_ stays in
        // posting order.
        serverIds_.clear();
        identifiers_.clear();
        postedOrder_.clear();
    });
}

void Notifier::notificationClosed(uint id, uint) {
    // An id that is not remembered, because it was never ours or has been evicted, is ignored.
    const auto found = identifiers_.constFind(id);
    if (found != identifiers_.cend())
        forget(*found);
}

void Notifier::remember(const QString &identifier, uint serverId) {
    // The old entry goes first, or its serial would stay in postedOrder_ and its server id in
    // identifiers_ with nothing in serverIds_ pointing at them.
    forget(identifier);
    // A service that reuses an id has let go of the notification it named.
    if (const auto previous = identifiers_.constFind(serverId); previous != identifiers_.cend())
        forget(*previous);
    const Remembered entry{serverId, ++lastSerial_};
    serverIds_.insert(identifier, entry);
    identifiers_.insert(serverId, identifier);
    postedOrder_.emplace(entry.serial, identifier);
    // The lowest serial is the oldest post: with 512 entries held, a 513th identifier pushes out
    // the first. A repost gets a new serial and so counts as young again.
    while (serverIds_.size() > maxRememberedIds)
        forget(postedOrder_.begin()->second);
}

void Notifier::forget(const QString &identifier) {
    // The argument may refer to a string stored in identifiers_ or postedOrder_, which the
    // erasures below destroy. It must not be read after this lookup.
    const auto found = serverIds_.constFind(identifier);
    if (found == serverIds_.cend())
        return;
    identifiers_.remove(found->serverId);
    postedOrder_.erase(found->serial);
    serverIds_.erase(found);
}

Notifier::~Notifier() = default;

QString Notifier::title(RevenueKind kind) {
    switch (kind) {
    case RevenueKind::new_: return QStringLiteral("\U0001F4B0 New subscription");
    case RevenueKind::recurring: return QStringLiteral("\U0001F4B0 Payment received");
    case RevenueKind::churn: return QStringLiteral("\u26A0\uFE0F Canceled subscription");
    case RevenueKind::failed: return QStringLiteral("\u274C Payment failed");
    case RevenueKind::refund: return QStringLiteral("\u21A9\uFE0E Refund issued");
    }
    return {};
}

QString Notifier::amountText(const PaymentEvent &event) {
    // The sign comes from the kind and stands before the currency symbol: a churn of 29 usd reads
    // "-$29.00", a recurring payment of 29 usd "$29.00".
    const bool negative = event.kind == RevenueKind::churn || event.kind == RevenueKind::refund;
    const QString sign = negative ? QStringLiteral("-") : QString();
    const QString number = twoDecimals(event.amount);
    if (event.currency.toLower() == QLatin1String("usd"))
        return sign + QLatin1Char('$') + number;
    return sign + number + QLatin1Char(' ') + event.currency.toUpper();
}

QString Notifier::body(const PaymentEvent &event, bool markup) {
    // The service has no subtitle: the account name takes the body's first line.
    QString text;
    if (!event.accountName.isEmpty())
        text = event.accountName + QLatin1Char('\n');
    text += amountText(event) + QStringLiteral(" \u2014 ") + event.description;
    // Escaping comes last so that the account name, the currency and the description are all
    // covered; the line break passes through unchanged.
    return markup ? escapeMarkup(text) : text;
}

QString Notifier::identifier(const PaymentEvent &event) {
    return QLatin1String(identifierPrefix) + event.id;
}

void Notifier::requestAuthorizationIfNeeded() {
    probe();
}

void Notifier::notify(const QList<PaymentEvent> &newEvents) {
    if (newEvents.isEmpty())
        return;
    pending_.push_back(newEvents);
    // A running drain() looks at pending_ again after each batch and picks this one up. A second
    // one beside it would mix the batches.
    if (!draining_)
        drain();
}

QCoro::Task<void> Notifier::probe() {
    const QDBusPendingCall call = bus_.asyncCall(serviceCall(service_, "GetServerInformation"), timeoutMs);
    const QDBusMessage reply = co_await call;
    // Only locals from here on: this object may be gone.
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() >= 2)
        qCDebug(lcNotifier) << "notification service:" << reply.arguments().at(0).toString()
                            << reply.arguments().at(1).toString();
    else
        qCDebug(lcNotifier) << "no notification service:" << reply.errorName();
}

QCoro::Task<void> Notifier::drain() {
    draining_ = true;
    const QPointer<Notifier> self(this);
    while (!pending_.empty()) {
        // The batch moves into the coroutine's own frame, so the references into it stay valid
        // when notify() adds to pending_ during a wait.
        const QList<PaymentEvent> batch = std::move(pending_.front());
        pending_.pop_front();

        const QDBusPendingCall capabilitiesCall =
            bus_.asyncCall(serviceCall(service_, "GetCapabilities"), timeoutMs);
        const QDBusMessage capabilities = co_await capabilitiesCall;
        if (!self)
            co_return;
        // No answer costs only this batch: the loop goes on, and batchHandled() is still emitted
        // for it.
        if (capabilities.type() != QDBusMessage::ReplyMessage) {
            qCDebug(lcNotifier) << "no notification service, dropped" << batch.size()
                                << "notifications:" << capabilities.errorName();
        } else {
            // A reply without arguments counts as no markup support, and the body is then sent
            // unescaped.
            const bool markup =
                !capabilities.arguments().isEmpty() &&
                capabilities.arguments().constFirst().toStringList().contains(QLatin1String("body-markup"));
            for (const PaymentEvent &event : batch) {
                const QString id = identifier(event);
                QDBusMessage message = serviceCall(service_, "Notify");
                // An identifier not yet remembered yields server id 0, which asks for a new
                // notification; any other id replaces that one. The final -1 leaves the display
                // time to the service.
                message << QString::fromLatin1(appName) << serverIds_.value(id).serverId
                        << QString::fromLatin1(appIcon) << title(event.kind) << body(event, markup) << QStringList()
                        << QVariantMap{{QStringLiteral("sound-name"), QString::fromLatin1(soundName)}} << -1;
                const QDBusPendingCall call = bus_.asyncCall(message, timeoutMs);
                // Waiting for each reply before the next post keeps list order, and lets a second
                // event with the same identifier in this batch find the id that the first one
                // received.
                const QDBusMessage reply = co_await call;
                if (!self)
                    co_return;
                const QVariantList arguments = reply.arguments();
                if (reply.type() == QDBusMessage::ReplyMessage && arguments.size() == 1 &&
                    arguments.constFirst().metaType() == QMetaType::fromType<uint>())
                    remember(id, arguments.constFirst().toUInt());
                else
                    qCDebug(lcNotifier)
                        << "notification for" << event.id << "not posted:" << reply.errorName();
                // The sound does not depend on the reply to this event's post.
                if (isRevenue(event.kind))
                    QMetaObject::invokeMethod(this, &Notifier::playSaleSound, Qt::QueuedConnection);
            }
        }
        // Queued like the sounds and to the same object, so it is delivered after them and outside
        // this coroutine.
        QMetaObject::invokeMethod(this, &Notifier::batchHandled, Qt::QueuedConnection);
    }
    // There is no wait between the last look at pending_ and this line, so no batch can slip in
    // and be left behind.
    draining_ = false;
}

void Notifier::playSaleSound() {
    if (saleSound_)
        saleSound_->play();
}

} // namespace quillfen
