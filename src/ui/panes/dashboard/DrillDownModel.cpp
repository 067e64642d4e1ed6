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
#include <limits>
#include <vector>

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

// Customer keys to group numbers, open addressing over views of strings that
// outlive the grouping; each slot keeps the key's hash, so that a probe reads
// the key's characters only when the hashes agree.
class KeyTable {
public:
    KeyTable() : slots_(1024), mask_(1023) {}

    // The group of `key`, or `made` when the key is new (then recorded).
    qsizetype findOrInsert(QStringView key, qsizetype made) {
        const size_t hash = qHash(key);
        for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
            Slot &slot = slots_[at];
            if (slot.group < 0) {
                slot = {hash, key.data(), key.size(), made};
                if (++used_ * 2 > slots_.size())
                    grow();
                return made;
            }
            if (slot.hash == hash && QStringView(slot.data, slot.size) == key)
                return slot.group;
        }
    }

private:
    struct Slot {
        size_t hash = 0;
        const QChar *data = nullptr;
        qsizetype size = 0;
        qsizetype group = -1;
    };

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        for (const Slot &slot : old) {
            if (slot.group < 0)
                continue;
            size_t at = slot.hash & mask_;
            while (slots_[at].group >= 0)
                at = (at + 1) & mask_;
            slots_[at] = slot;
        }
    }

    std::vector<Slot> slots_;
    size_t mask_;
    size_t used_ = 0;
};

bool hasUpper(QStringView text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x80 ? c.unicode() >= 'A' && c.unicode() <= 'Z' : c.isUpper();
    });
}

// What a group sums while the events are read; its texts are taken from its
// newest event once the order of the groups is known.
struct Tally {
    qsizetype first = 0;  // in the feed
    qsizetype latest = 0; // in the feed
    qsizetype key = -1;   // in the keys made aside; -1: the first event's address
    double totalUSD = 0;
    double totalNative = 0;
    int count = 0;
};


// The groups of `tallies`, largest total first (stable), their texts from
// their first events; `keyOf` gives a tally's customer key.
template <typename KeyOf>
QList<DrillDownModel::CustomerGroup> rankedGroups(const PaymentEvent *events, const QList<Tally> &tallies,
                                                  KeyOf keyOf) {
    QList<qsizetype> ranked(tallies.size());
    for (qsizetype i = 0; i < ranked.size(); ++i)
        ranked[i] = i;
    std::stable_sort(ranked.begin(), ranked.end(), [&tallies](qsizetype a, qsizetype b) {
        return sortKey(tallies.at(a).totalUSD) > sortKey(tallies.at(b).totalUSD);
    });

    QList<DrillDownModel::CustomerGroup> groups;
    groups.reserve(ranked.size());
    for (const qsizetype number : std::as_const(ranked)) {
        const Tally &tally = tallies.at(number);
        // The first of a customer is its newest when the events come sorted.
        const PaymentEvent &first = events[tally.first];
        DrillDownModel::CustomerGroup group;
        group.id = keyOf(tally);
        group.email = first.customerEmail;
        group.displayName = first.customerEmail && !first.customerEmail->isEmpty() ? *first.customerEmail
                                                                                  : first.description;
        group.currency = first.currency;
        group.accountName = first.accountName;
        group.lastDate = events[tally.latest].date;
        group.link = first.dashboardURL;
        group.count = tally.count;
        group.totalUSD = tally.totalUSD;
        group.totalNative = tally.totalNative;
        groups.append(std::move(group));
    }
    return groups;
}

} // namespace

// The engine's feed read once into what the grouping needs, so that a rebuild
// over the same feed (another kind, another range, the account filter) reads a
// few bytes per event instead of the events. The feed is held: as long as it
// is, a list with the same data is the same feed (a change would detach it).
struct DrillDownModel::Grouping {
    // The kind is read for every event; the rest when an event is first of
    // the kind asked for, so that a first rebuild reads no more of the feed
    // than grouping it needs.
    struct Entry {
        qint64 date = 0;      // milliseconds; invalid dates lowest
        double usd = 0;
        double native = 0;
        qint32 customer = -1; // in `keys`; -1: not read yet
        qint32 account = -1;  // in `accounts`; -1: not read yet
        RevenueKind kind = RevenueKind::new_;
    };
    static constexpr qint64 invalidDate = std::numeric_limits<qint64>::min();

    QList<PaymentEvent> feed;
    std::vector<Entry> entries;
    QList<QUuid> accounts;
    QList<QString> keys;
    KeyTable table;
    qint32 lastAccount = -1;

    explicit Grouping(const QList<PaymentEvent> &events) : feed(events), entries(size_t(events.size())) {
        const PaymentEvent *read = feed.constData();
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i].kind = read[i].kind;
    }

    // The entry at `at`, its date, amounts and account read when first asked for.
    const Entry &entryAt(size_t at) {
        Entry &entry = entries[at];
        if (entry.account >= 0)
            return entry;
        const PaymentEvent &event = feed.constData()[at];
        entry.date = event.date.isValid() ? event.date.toMSecsSinceEpoch() : invalidDate;
        entry.usd = event.usdAmount;
        entry.native = event.amount;
        if (lastAccount < 0 || accounts.at(lastAccount) != event.accountId) {
            lastAccount = qint32(accounts.indexOf(event.accountId));
            if (lastAccount < 0) {
                accounts.append(event.accountId);
                lastAccount = qint32(accounts.size() - 1);
            }
        }
        entry.account = lastAccount;
        return entry;
    }

    bool holds(const QList<PaymentEvent> &events) const {
        return events.constData() == feed.constData() && events.size() == feed.size();
    }

    // The customer of the event at `at`, read from the event the first time.
    qint32 customerAt(qsizetype at) {
        Entry &entry = entries[size_t(at)];
        if (entry.customer >= 0)
            return entry.customer;
        const PaymentEvent &event = feed.at(at);
        const QStringView stored = event.customerEmail ? QStringView(*event.customerEmail) : QStringView();
        const qint32 made = qint32(keys.size());
        qint32 found;
        if (!stored.isEmpty() && !hasUpper(stored)) {
            // Most addresses are lower case already: read in place, shared when new.
            found = qint32(table.findOrInsert(stored, made));
            if (found == made)
                keys.append(*event.customerEmail);
        } else {
            QString key = stored.isEmpty() ? QStringLiteral("__noemail__") + event.id : stored.toString().toLower();
            found = qint32(table.findOrInsert(key, made));
            if (found == made)
                keys.append(std::move(key)); // its characters are those the table points at
        }
        entry.customer = found;
        return found;
    }
};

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
                 &DrillDownModel::refresh);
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

DrillDownModel::~DrillDownModel() = default;

DrillDownModel::Source DrillDownModel::source() const {
    if (!engine_)
        return {{}, {}, kind_};
    return {engine_->effectiveAccountFilter(), engine_->startDate(engine_->preferences().selectedRange), kind_};
}

void DrillDownModel::refresh() {
    if (!engine_ || !grouping_ || !grouping_->holds(engine_->feed()) || !(source() == built_)) {
        rebuild();
        return;
    }
    // The preferences (privacy, currency) or an account's icon may still change the texts.
    icons_.clear();
    if (!groups_.isEmpty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    Q_EMIT changed();
}

void DrillDownModel::rebuild() {
    QList<CustomerGroup> groups;
    double totalUSD = 0;
    qsizetype eventCount = 0;
    if (engine_) {
        if (!grouping_ || !grouping_->holds(engine_->feed()))
            grouping_ = std::make_unique<Grouping>(engine_->feed());
        Grouping &grouping = *grouping_;
        built_ = source();
        const std::optional<QUuid> &filter = built_.filter;
        const QDateTime &start = built_.start;
        // As `!(event.date < start)`: an invalid start takes every date.
        const qint64 from = start.isValid() ? start.toMSecsSinceEpoch() : Grouping::invalidDate;
        const std::vector<Grouping::Entry> &entries = grouping.entries;
        const PaymentEvent *events = grouping.feed.constData();
        QList<qsizetype> order;
        constexpr size_t ahead = 12;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (i + ahead < entries.size() && entries[i + ahead].kind == kind_ && entries[i + ahead].account < 0)
                __builtin_prefetch(&events[i + ahead].date);
            if (entries[i].kind != kind_)
                continue;
            const Grouping::Entry &entry = grouping.entryAt(i);
            // Read after the entry: the account's number may be new.
            if (entry.date >= from && (!filter || grouping.accounts.at(entry.account) == *filter))
                order.append(qsizetype(i));
        }
        const auto newer = [&entries](qsizetype a, qsizetype b) {
            return entries[size_t(a)].date > entries[size_t(b)].date;
        };
        // The feed comes newest first: most of the time there is nothing to sort.
        if (!std::is_sorted(order.begin(), order.end(), newer))
            std::stable_sort(order.begin(), order.end(), newer);

        // Tallies by customer; a customer's first event is its newest.
        std::vector<qint32> tallyOf;
        QList<Tally> tallies;
        const qsizetype *at = order.constData();
        const qsizetype count = order.size();
        // The addresses not read yet lie scattered over the heap: fetched ahead.
        constexpr qsizetype eventAhead = 24;
        constexpr qsizetype textAhead = 12;
        for (qsizetype i = 0; i < count; ++i) {
            if (i + eventAhead < count && entries[size_t(at[i + eventAhead])].customer < 0)
                __builtin_prefetch(&events[at[i + eventAhead]].customerEmail);
            if (i + textAhead < count && entries[size_t(at[i + textAhead])].customer < 0) {
                const std::optional<QString> &email = events[at[i + textAhead]].customerEmail;
                if (email)
                    __builtin_prefetch(email->constData());
            }
            const qint32 customer = grouping.customerAt(at[i]);
            if (size_t(customer) >= tallyOf.size())
                tallyOf.resize(std::max(size_t(customer) + 1, tallyOf.size() * 2), -1);
            qint32 &number = tallyOf[size_t(customer)];
            if (number < 0) {
                number = qint32(tallies.size());
                tallies.append({at[i], at[i], customer});
            }
            const Grouping::Entry &entry = entries[size_t(at[i])];
            Tally &tally = tallies[number];
            ++tally.count;
            tally.totalUSD += entry.usd;
            tally.totalNative += entry.native;
            totalUSD += entry.usd;
        }
        eventCount = order.size();
        groups = rankedGroups(grouping.feed.constData(), tallies, [&grouping](const Tally &tally) -> const QString & {
            return grouping.keys.at(tally.key);
        });
    }
    beginResetModel();
    icons_.clear();
    totalUSD_ = totalUSD;
    eventCount_ = eventCount;
    groups_.swap(groups);
    endResetModel();
    Q_EMIT changed();
}

QList<qsizetype> DrillDownModel::indicesOf(const QList<PaymentEvent> &feed, RevenueKind kind,
                                           const QDateTime &start) {
    QList<qsizetype> order;
    // As `!(event.date < start)`, read as numbers: an invalid date lies before
    // every valid one, and every date from an invalid start.
    const bool fromAnyDate = !start.isValid();
    const qint64 from = fromAnyDate ? 0 : start.toMSecsSinceEpoch();
    const PaymentEvent *events = feed.constData();
    const qsizetype n = feed.size();
    constexpr qsizetype ahead = 12; // the kind and the date lie on different cache lines
    for (qsizetype i = 0; i < n; ++i) {
        if (i + ahead < n) {
            __builtin_prefetch(&events[i + ahead].kind);
            __builtin_prefetch(&events[i + ahead].date);
        }
        const PaymentEvent &event = events[i];
        if (event.kind == kind &&
            (fromAnyDate || (event.date.isValid() && event.date.toMSecsSinceEpoch() >= from)))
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
    static const QString noEmail = QStringLiteral("__noemail__");
    QList<Tally> tallies;
    QList<QString> madeKeys; // lowered addresses and the keys of events without one
    KeyTable table;
    const PaymentEvent *events = feed.constData();
    const qsizetype *at = order.constData();
    const qsizetype n = order.size();
    // The events and their addresses lie scattered over the heap: they are
    // fetched ahead, the event some steps before its address.
    constexpr qsizetype eventAhead = 24;
    constexpr qsizetype textAhead = 12;
    for (qsizetype i = 0; i < n; ++i) {
        if (i + eventAhead < n) {
            const PaymentEvent &ahead = events[at[i + eventAhead]];
            __builtin_prefetch(&ahead.amount);
            __builtin_prefetch(&ahead.usdAmount);
            __builtin_prefetch(&ahead.customerEmail);
        }
        if (i + textAhead < n) {
            const std::optional<QString> &ahead = events[at[i + textAhead]].customerEmail;
            if (ahead)
                __builtin_prefetch(ahead->constData());
        }
        const qsizetype index = at[i];
        const PaymentEvent &event = events[index];
        QStringView key = event.customerEmail ? QStringView(*event.customerEmail) : QStringView();
        qsizetype made = -1;
        if (key.isEmpty()) {
            madeKeys.append(noEmail + event.id);
            made = madeKeys.size() - 1;
        } else if (hasUpper(key)) {
            // Most addresses are lower case already: they are read in place.
            madeKeys.append(key.toString().toLower());
            made = madeKeys.size() - 1;
        }
        if (made >= 0)
            key = madeKeys.at(made);
        const qsizetype group = table.findOrInsert(key, tallies.size());
        if (group == tallies.size())
            tallies.append({index, index, made});
        else if (made >= 0)
            madeKeys.removeLast(); // the group keeps the key it was made with
        Tally &tally = tallies[group];
        ++tally.count;
        tally.totalUSD += event.usdAmount;
        tally.totalNative += event.amount;
        if (!newestFirst && events[tally.latest].date < event.date)
            tally.latest = index;
    }

    return rankedGroups(events, tallies, [&madeKeys, events](const Tally &tally) -> const QString & {
        return tally.key >= 0 ? madeKeys.at(tally.key) : *events[tally.first].customerEmail;
    });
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
