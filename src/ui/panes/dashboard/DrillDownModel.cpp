#include "ui/panes/dashboard/DrillDownModel.h"

#include "ui/kit/EngineLink.h"
#include "ui/frame/AppContext.h"
#include "ui/panes/dashboard/FeedModel.h"
#include "model/CurrencyConverter.h"
#include "ui/kit/AccountIcon.h"
#include "ui/kit/AccountIconStore.h"
#include "ui/kit/Formats.h"
#include "ui/kit/LinkOpener.h"
#include "ui/kit/MoneyText.h"

#include <algorithm>
#include <cmath>

namespace quillfen::ui {

namespace {

QString money(const Preferences &preferences, double usd) {
    // A damaged file can hold a non-finite amount: nothing is shown for it.
    if (!preferences.privacyMode && !std::isfinite(usd))
        return {};
    return moneyText(preferences, usd);
}

QString plural(qsizetype count, const char *word) {
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(word) +
           (count == 1 ? QString() : QStringLiteral("s"));
}

// Totals that are not numbers sort last instead of breaking the sort's order.
double sortKey(double total) {
    return std::isnan(total) ? -HUGE_VAL : total;
}

} // namespace

DrillDownModel::DrillDownModel(QObject *parent) : QAbstractListModel(parent) {
    connect(&AccountIconStore::instance(), &AccountIconStore::changed, this, [this] {
        icons_.clear();
        if (!groups_.isEmpty())
            Q_EMIT dataChanged(index(0), index(rowCount() - 1), {IconUrlRole});
    });
}

void DrillDownModel::setEngine(RevenueEngine *engine) {
    if (engine_ == engine)
        return;
    followEngine(engine_, engine, this,
                 {&RevenueEngine::feedChanged,
                  &RevenueEngine::preferencesChanged,
                  &RevenueEngine::selectedAccountFilterChanged,
                  &RevenueEngine::accountsChanged},
                 &DrillDownModel::rebuild);
    Q_EMIT engineChanged();
    rebuild();
}

void DrillDownModel::setKind(Kind kind) {
    if (toCore(kind) == kind_)
        return;
    kind_ = toCore(kind);
    Q_EMIT kindChanged();
    rebuild();
}

void DrillDownModel::setCopiedEmail(const QString &email) {
    if (email == copiedEmail_)
        return;
    copiedEmail_ = email;
    if (!groups_.isEmpty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {CopiedRole});
    Q_EMIT copiedEmailChanged();
}

void DrillDownModel::rebuild() {
    // The (filtered) feed is shared with the engine; the groups point into it.
    QList<PaymentEvent> feed;
    QList<qsizetype> order;
    if (engine_) {
        feed = engine_->filteredFeed();
        order = indicesOf(feed, kind_, engine_->startDate(engine_->preferences().selectedRange));
    }
    QList<CustomerGroup> groups = groupsAt(feed, order, true);
    beginResetModel();
    icons_.clear();
    totalUSD_ = 0;
    for (const qsizetype at : std::as_const(order))
        totalUSD_ += feed.at(at).usdAmount;
    eventCount_ = order.size();
    groups_.swap(groups);
    endResetModel();
    Q_EMIT changed();
}

QList<qsizetype> DrillDownModel::indicesOf(const QList<PaymentEvent> &feed, RevenueKind kind,
                                           const QDateTime &start) {
    QList<qsizetype> order;
    for (qsizetype i = 0; i < feed.size(); ++i) {
        const PaymentEvent &event = feed.at(i);
        if (event.kind == kind && !(event.date < start))
            order.append(i);
    }
    const auto newer = [&feed](qsizetype a, qsizetype b) { return feed.at(a).date > feed.at(b).date; };
    // The feed comes newest first: most of the time there is nothing to sort.
    if (!std::is_sorted(order.begin(), order.end(), newer))
        std::stable_sort(order.begin(), order.end(), newer);
    return order;
}

QList<PaymentEvent> DrillDownModel::eventsOf(const QList<PaymentEvent> &feed, RevenueKind kind,
                                             const QDateTime &start) {
    QList<PaymentEvent> events;
    const QList<qsizetype> order = indicesOf(feed, kind, start);
    events.reserve(order.size());
    for (const qsizetype at : order)
        events.append(feed.at(at));
    return events;
}

QList<DrillDownModel::CustomerGroup> DrillDownModel::groupsOf(QList<PaymentEvent> events) {
    QList<qsizetype> order(events.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = i;
    return groupsAt(events, order);
}

QList<DrillDownModel::CustomerGroup> DrillDownModel::groupsAt(const QList<PaymentEvent> &feed,
                                                              const QList<qsizetype> &order, bool newestFirst) {
    QList<CustomerGroup> groups;
    QHash<QString, qsizetype> byKey;
    byKey.reserve(order.size());
    for (const qsizetype at : order) {
        const PaymentEvent &event = feed.at(at);
        const QString &stored = event.customerEmail ? *event.customerEmail : QString();
        // Most addresses are lower case already: they are shared, not copied.
        const bool lower = std::none_of(stored.begin(), stored.end(), [](QChar c) {
            return c.unicode() < 0x80 ? c.unicode() >= 'A' && c.unicode() <= 'Z' : c.isUpper();
        });
        const QString address = lower ? stored : stored.toLower();
        const QString key = address.isEmpty() ? QStringLiteral("__noemail__") + event.id : address;
        const auto found = byKey.constFind(key);
        CustomerGroup *group = nullptr;
        if (found == byKey.cend()) {
            byKey.insert(key, groups.size());
            // The first of a customer is its newest: the events come sorted.
            CustomerGroup made;
            made.id = key;
            made.email = event.customerEmail;
            made.displayName = event.customerEmail && !event.customerEmail->isEmpty() ? *event.customerEmail
                                                                                     : event.description;
            made.currency = event.currency;
            made.accountName = event.accountName;
            made.lastDate = event.date;
            made.link = event.dashboardURL;
            groups.append(std::move(made));
            group = &groups.last();
        } else {
            group = &groups[*found];
        }
        ++group->count;
        group->totalUSD += event.usdAmount;
        group->totalNative += event.amount;
        if (!newestFirst && event.date > group->lastDate)
            group->lastDate = event.date;
    }
    std::stable_sort(groups.begin(), groups.end(), [](const CustomerGroup &a, const CustomerGroup &b) {
        return sortKey(a.totalUSD) > sortKey(b.totalUSD);
    });
    return groups;
}

QString DrillDownModel::title() const {
    switch (kind_) {
    case RevenueKind::new_:
        return QStringLiteral("New customers");
    case RevenueKind::recurring:
        return QStringLiteral("Recurring renewals");
    case RevenueKind::churn:
        return QStringLiteral("Canceled subscriptions");
    case RevenueKind::failed:
        return QStringLiteral("Failed payments");
    case RevenueKind::refund:
        return QStringLiteral("Refunds");
    }
    return {};
}

QColor DrillDownModel::kindColor() const {
    switch (kind_) {
    case RevenueKind::new_:
        return QColor::fromRgbF(0.42f, 0.72f, 0.50f);
    case RevenueKind::recurring:
        return QColor::fromRgbF(0.78f, 0.65f, 0.30f);
    case RevenueKind::churn:
        return QColor::fromRgbF(0.82f, 0.42f, 0.42f);
    case RevenueKind::failed:
        return QColor::fromRgbF(0.95f, 0.55f, 0.20f);
    case RevenueKind::refund:
        return QColor::fromRgbF(0.55f, 0.45f, 0.85f);
    }
    return {};
}

QString DrillDownModel::rangeLabel() const {
    return FeedModel::rangeLabel(engine_ ? engine_->preferences().selectedRange : TimeRange::mtd);
}

QString DrillDownModel::totalText() const {
    return money(engine_ ? engine_->preferences() : Preferences(), totalUSD_);
}

QString DrillDownModel::countsText() const {
    return countsText(groups_.size(), eventCount_);
}

QString DrillDownModel::countsText(qsizetype groups, qsizetype events) {
    return plural(groups, "unique customer") + QStringLiteral(" \u00b7 ") + plural(events, "event");
}

QString DrillDownModel::emptyText() const {
    return QStringLiteral("No ") + title().toLower() + QStringLiteral(" in this range.");
}

QString DrillDownModel::amountText(const CustomerGroup &group, RevenueKind kind, const Preferences &preferences) {
    if (preferences.privacyMode)
        return CurrencyConverter::mask(group.currency);
    const QString text = money(preferences, group.totalUSD);
    if (text.isEmpty())
        return {};
    return (kind == RevenueKind::churn ? QStringLiteral("-") : QString()) + text;
}

QString DrillDownModel::dateLabel(const QDateTime &date, const QDateTime &now, const QTimeZone &zone,
                                  const QLocale &locale) {
    if (!date.isValid() || !now.isValid())
        return {};
    const QDate day = date.toTimeZone(zone).date();
    const QDate today = now.toTimeZone(zone).date();
    if (day == today)
        return QStringLiteral("Today ") + formatDatePattern(date, QStringLiteral("h:mm a"), zone, locale);
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    if (date.secsTo(now) < 604800)
        return relativeDateTime(date, now, zone, RelativeUnits::Full, locale);
    return formatDatePattern(date, QStringLiteral("MMM d"), zone, locale);
}

QUrl DrillDownModel::iconOf(const QString &accountName) const {
    const auto found = icons_.constFind(accountName);
    if (found != icons_.cend())
        return *found;
    QUrl url;
    const AppContext *context = AppContext::instance();
    if (engine_ && context) {
        const QList<Account> &accounts = engine_->accounts();
        const auto account = std::find_if(accounts.begin(), accounts.end(),
                                          [&](const Account &a) { return a.name == accountName; });
        if (account != accounts.end())
            url = AccountIcon::source(context->storage(), account->id);
    }
    icons_.insert(accountName, url);
    return url;
}

int DrillDownModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(groups_.size());
}

QVariant DrillDownModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= groups_.size())
        return {};
    const CustomerGroup &group = groups_.at(index.row());
    const Preferences preferences = engine_ ? engine_->preferences() : Preferences();
    const QString email = group.email.value_or(QString());
    switch (role) {
    case GroupIdRole:
        return group.id;
    case DisplayNameRole:
        return group.displayName;
    case EmailRole:
        return preferences.privacyMode && !email.isEmpty() ? CurrencyConverter::maskEmail(email) : email;
    case FullEmailRole:
        return email;
    case CopiedRole:
        return !email.isEmpty() && email == copiedEmail_;
    case MetaCountRole: {
        static const char *const words[] = {"new", "renewal", "cancel", "failed", "refund"};
        return QString::number(group.count) + QStringLiteral("\u00d7 ") + QLatin1String(words[int(kind_)]);
    }
    case AccountNameRole:
        return group.accountName;
    case DateTextRole:
        return engine_ ? dateLabel(group.lastDate, engine_->clock().now(), engine_->clock().calendar().zone())
                       : QString();
    case AmountTextRole:
        return amountText(group, kind_, preferences);
    case HasLinkRole:
        return group.link.has_value();
    case LetterRole:
        return FeedModel::initial(group.accountName);
    case IconUrlRole:
        return iconOf(group.accountName);
    case LastRole:
        return index.row() == groups_.size() - 1;
    default:
        return {};
    }
}

QHash<int, QByteArray> DrillDownModel::roleNames() const {
    return {{GroupIdRole, "groupId"},       {DisplayNameRole, "displayName"}, {EmailRole, "email"},
            {FullEmailRole, "fullEmail"},   {CopiedRole, "copied"},           {MetaCountRole, "metaCount"},
            {AccountNameRole, "accountName"}, {DateTextRole, "dateText"},     {AmountTextRole, "amountText"},
            {HasLinkRole, "hasLink"},       {LetterRole, "letter"},           {IconUrlRole, "iconUrl"},
            {LastRole, "last"}};
}

bool DrillDownModel::openLink(int row) const {
    if (row < 0 || row >= groups_.size())
        return false;
    const DashboardLink &link = groups_.at(row).link;
    return link && LinkOpener::open(link.url());
}

} // namespace quillfen::ui
