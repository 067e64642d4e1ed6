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

#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace quillfen::ui {

namespace {

QString money(const Preferences &preferences, double usd) {
    // A damaged file can hold a non-finite amount: nothing is shown for it.
    if (!preferences.privacyMode && !std::isfinite(usd))
        return {};
    return moneyText(preferences, usd);
}

QString amountOf(const QString &currency, double totalUSD, RevenueKind kind, const Preferences &preferences) {
    if (preferences.privacyMode)
        return CurrencyConverter::mask(currency);
    const QString text = money(preferences, totalUSD);
    if (text.isEmpty())
        return {};
    return (kind == RevenueKind::churn ? QStringLiteral("-") : QString()) + text;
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

// What the model learnt of the engine's feed, so that a rebuild over the same
// feed (another kind, another range, the account filter) reads a few bytes per
// event instead of the events. The feed is held: as long as it is, a list with
// the same data is the same feed (a change would detach it), and views into its
// texts stay valid. The engine keeps its feed newest first, so a range from a
// start on is a run at the feed's head: only that run is read, and each kind's
// entries only when that kind is first asked for.
struct DrillDownModel::Grouping {
    // An event of one kind, with what grouping it sums. Its account is read
    // only once an account filter asks for it.
    struct Entry {
        qint32 event = 0;    // in the feed
        qint32 customer = 0; // in `customers`
        qint32 account = -1; // in `accounts`
        double usd = 0;
    };
    // The entries of one kind among the first `read` events of the feed, in
    // the feed's order; the first `accountsRead` know their account.
    struct OfKind {
        std::vector<Entry> entries;
        qsizetype read = 0;
        size_t accountsRead = 0;
    };
    // A customer's key, in lower case, among the keys' characters.
    struct Customer {
        qint32 at = 0;
        qint32 size = 0;
    };
    struct Slot {
        quint32 hash = 0;
        qint32 customer = -1;
    };

    QList<PaymentEvent> feed;
    std::vector<quint8> kinds; // of the feed's first events, as far as read
    std::array<OfKind, 5> ofKind;
    QList<QUuid> accounts;
    qint32 lastAccount = -1;
    std::vector<Customer> customers;
    // The keys side by side: a probe compares with a few bytes close at hand
    // rather than with an address somewhere in the feed.
    std::vector<char16_t> keyChars;
    QVarLengthArray<char16_t, 128> probe; // a key made for a look-up
    // Recently met texts of addresses and their customers, by where the text lies.
    struct Seen {
        const QChar *data = nullptr;
        qint32 size = 0;
        qint32 customer = 0;
    };
    static constexpr int seenBits = 13;
    std::vector<Seen> seenTexts = std::vector<Seen>(size_t(1) << seenBits);
    std::vector<Slot> slots;
    size_t mask = 0;

    explicit Grouping(const QList<PaymentEvent> &events) : feed(events), slots(1024), mask(1023) {}

    bool holds(const QList<PaymentEvent> &events) const {
        return events.constData() == feed.constData() && events.size() == feed.size();
    }

    // Where the events dated from `start` on end (an invalid start takes every date).
    qsizetype endOf(const QDateTime &start) const {
        if (!start.isValid())
            return feed.size();
        return std::partition_point(feed.cbegin(), feed.cend(),
                                    [&start](const PaymentEvent &event) { return !(event.date < start); }) -
               feed.cbegin();
    }

    // The entries of `kind` among the first `end` events of the feed.
    const std::vector<Entry> &entriesOf(RevenueKind kind, qsizetype end) {
        OfKind &known = ofKind[size_t(kind)];
        if (known.read < end) {
            readKinds(end);
            read(known, quint8(kind), end);
        }
        return known.entries;
    }

    // Reads the account of each entry of `kind` that does not know it yet.
    void readAccounts(RevenueKind kind) {
        OfKind &known = ofKind[size_t(kind)];
        const PaymentEvent *events = feed.constData();
        const size_t count = known.entries.size();
        constexpr size_t ahead = 32;
        for (size_t j = known.accountsRead; j < count; ++j) {
            if (j + ahead < count)
                __builtin_prefetch(&events[known.entries[j + ahead].event].accountId);
            Entry &entry = known.entries[j];
            entry.account = accountOf(events[entry.event].accountId);
        }
        known.accountsRead = count;
    }

    // The customer's key as a text of its own.
    QString keyOf(qint32 customer) const { return keyAt(customers[size_t(customer)]).toString(); }

private:
    void readKinds(qsizetype end) {
        const PaymentEvent *events = feed.constData();
        if (kinds.capacity() < size_t(feed.size()))
            kinds.reserve(size_t(feed.size()));
        // Reading the kinds is a stream over the feed: fetched well ahead.
        constexpr qsizetype ahead = 128;
        for (qsizetype i = qsizetype(kinds.size()); i < end; ++i) {
            if (i + ahead < end)
                __builtin_prefetch(&events[i + ahead].kind);
            kinds.push_back(quint8(events[i].kind));
        }
    }

    void read(OfKind &known, quint8 kind, qsizetype end) {
        const quint8 *kindAt = kinds.data();
        std::vector<Entry> &entries = known.entries;
        const size_t from = entries.size();
        entries.reserve(from + size_t(std::count(kindAt + known.read, kindAt + end, kind)));
        for (qsizetype i = known.read; i < end; ++i)
            if (kindAt[i] == kind)
                entries.push_back({qint32(i)});
        known.read = end;

        // The events lie some hundred bytes apart and their addresses scattered
        // over the heap: both are fetched ahead, the event some steps before
        // its address.
        const PaymentEvent *events = feed.constData();
        const size_t count = entries.size();
        constexpr size_t eventAhead = 64;
        constexpr size_t textAhead = 32;
        for (size_t j = from; j < count; ++j) {
            if (j + eventAhead < count) {
                const PaymentEvent &later = events[entries[j + eventAhead].event];
                __builtin_prefetch(&later.usdAmount);
                __builtin_prefetch(&later.customerEmail);
                __builtin_prefetch(reinterpret_cast<const char *>(&later.customerEmail) +
                                   sizeof(later.customerEmail) - 1);
            }
            if (j + textAhead < count) {
                const std::optional<QString> &email = events[entries[j + textAhead].event].customerEmail;
                if (email && !seenAt(*email))
                    __builtin_prefetch(email->constData());
            }
            Entry &entry = entries[j];
            const PaymentEvent &event = events[entry.event];
            entry.usd = event.usdAmount;
            entry.customer = customerOf(event);
        }
    }

    qint32 accountOf(const QUuid &account) {
        if (lastAccount < 0 || accounts.at(lastAccount) != account) {
            lastAccount = qint32(accounts.indexOf(account));
            if (lastAccount < 0) {
                accounts.append(account);
                lastAccount = qint32(accounts.size() - 1);
            }
        }
        return lastAccount;
    }

    // The customer of `event`: its address in lower case, or its own when it
    // has none.
    qint32 customerOf(const PaymentEvent &event) {
        const QStringView stored = event.customerEmail ? QStringView(*event.customerEmail) : QStringView();
        if (stored.isEmpty()) {
            probe.clear();
            probe.append(u"__noemail__", 11);
            probe.append(reinterpret_cast<const char16_t *>(event.id.constData()), event.id.size());
            return findOrAdd(QStringView(probe.constData(), probe.size()));
        }
        // The events of a customer mostly share one text of the address: the
        // customer of a text met before is known without reading it again.
        Seen &seen = seenSlot(stored);
        if (seen.data == stored.data() && seen.size == stored.size())
            return seen.customer;
        const qint32 customer = customerOfAddress(stored);
        seen = {stored.data(), qint32(stored.size()), customer};
        return customer;
    }

    Seen &seenSlot(QStringView text) {
        return seenTexts[size_t((quintptr(text.data()) >> 3) * 0x9E3779B97F4A7C15ull >> (64 - seenBits))];
    }
    bool seenAt(QStringView text) {
        const Seen &seen = seenSlot(text);
        return seen.data == text.data() && seen.size == text.size();
    }

    qint32 customerOfAddress(QStringView stored) {
        char16_t any = 0;
        bool upper = false;
        for (const QChar c : stored) {
            any |= c.unicode();
            upper |= char16_t(c.unicode() - u'A') < 26;
        }
        if (any < 0x80) {
            // Most addresses are lower case already: they are read in place.
            if (!upper)
                return findOrAdd(stored);
            probe.resize(stored.size());
            std::transform(stored.begin(), stored.end(), probe.begin(), [](QChar c) {
                return char16_t(c.unicode() - u'A') < 26 ? char16_t(c.unicode() + 32) : c.unicode();
            });
            return findOrAdd(QStringView(probe.constData(), probe.size()));
        }
        if (!hasUpper(stored))
            return findOrAdd(stored);
        return findOrAdd(stored.toString().toLower());
    }

    QStringView keyAt(const Customer &customer) const {
        return {keyChars.data() + customer.at, customer.size};
    }

    // The customer whose key is `key`, new when none is.
    qint32 findOrAdd(QStringView key) {
        const size_t hash = qHash(key);
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot &slot = slots[at];
            if (slot.customer < 0) {
                slot = {quint32(hash), qint32(customers.size())};
                customers.push_back({qint32(keyChars.size()), qint32(key.size())});
                keyChars.insert(keyChars.end(), key.utf16(), key.utf16() + key.size());
                if (customers.size() * 2 > slots.size())
                    grow();
                return qint32(customers.size() - 1);
            }
            if (slot.hash == quint32(hash) && keyAt(customers[size_t(slot.customer)]) == key)
                return slot.customer;
        }
    }

    void grow() {
        std::vector<Slot> old(slots.size() * 2);
        old.swap(slots);
        mask = slots.size() - 1;
        for (const Slot &slot : old) {
            if (slot.customer < 0)
                continue;
            size_t at = slot.hash & mask;
            while (slots[at].customer >= 0)
                at = (at + 1) & mask;
            slots[at] = slot;
        }
    }
};

DrillDownModel::DrillDownModel(QObject *parent) : QAbstractListModel(parent) {
    connect(&AccountIconStore::instance(), &AccountIconStore::changed, this, [this] {
        icons_.clear();
        if (!rows_.empty())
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
    if (!rows_.empty())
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
    if (!rows_.empty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    Q_EMIT changed();
}

void DrillDownModel::rebuild() {
    std::vector<Row> rows;
    double totalUSD = 0;
    qsizetype eventCount = 0;
    // A new feed's grouping replaces the old one within the reset: until then
    // the rows shown read the old feed.
    std::unique_ptr<Grouping> made;
    Grouping *grouping = grouping_.get();
    if (engine_) {
        if (!grouping || !grouping->holds(engine_->feed())) {
            made = std::make_unique<Grouping>(engine_->feed());
            grouping = made.get();
        }
        built_ = source();
        const qsizetype end = grouping->endOf(built_.start);
        const std::vector<Grouping::Entry> &entries = grouping->entriesOf(kind_, end);
        const auto inRange =
            std::partition_point(entries.cbegin(), entries.cend(),
                                 [end](const Grouping::Entry &entry) { return entry.event < end; });
        const std::optional<QUuid> &filter = built_.filter;
        if (filter)
            grouping->readAccounts(kind_);
        // An account the kind's events never name takes none of them.
        const qint32 account = filter ? qint32(grouping->accounts.indexOf(*filter)) : -1;
        builtEntries_ = inRange - entries.cbegin();
        builtAccount_ = account;
        // Rows by customer, in the order of their newest events.
        std::vector<qint32> rowOf(grouping->customers.size(), -1);
        for (auto entry = entries.cbegin(); entry != inRange; ++entry) {
            if (filter && entry->account != account)
                continue;
            qint32 &number = rowOf[size_t(entry->customer)];
            if (number < 0) {
                number = qint32(rows.size());
                rows.push_back({entry->event, entry->customer});
            }
            Row &row = rows[size_t(number)];
            ++row.count;
            row.totalUSD += entry->usd;
            totalUSD += entry->usd;
            ++eventCount;
        }
        std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
            return sortKey(a.totalUSD) > sortKey(b.totalUSD);
        });
    }
    beginResetModel();
    if (made || !engine_)
        grouping_ = std::move(made);
    icons_.clear();
    totalUSD_ = totalUSD;
    eventCount_ = eventCount;
    rows_.swap(rows);
    groups_.reset();
    endResetModel();
    Q_EMIT changed();
}

QList<PaymentEvent> DrillDownModel::eventsOf(const QList<PaymentEvent> &feed, RevenueKind kind,
                                             const QDateTime &start) {
    QList<PaymentEvent> events;
    // As `!(event.date < start)`, read as numbers: an invalid date lies before
    // every valid one, and every date from an invalid start.
    const bool fromAnyDate = !start.isValid();
    const qint64 from = fromAnyDate ? 0 : start.toMSecsSinceEpoch();
    for (const PaymentEvent &event : feed)
        if (event.kind == kind &&
            (fromAnyDate || (event.date.isValid() && event.date.toMSecsSinceEpoch() >= from)))
            events.append(event);
    const auto newer = [](const PaymentEvent &a, const PaymentEvent &b) { return a.date > b.date; };
    // The feed comes newest first: most of the time there is nothing to sort.
    if (!std::is_sorted(events.begin(), events.end(), newer))
        std::stable_sort(events.begin(), events.end(), newer);
    return events;
}

QList<DrillDownModel::CustomerGroup> DrillDownModel::groupsOf(QList<PaymentEvent> feed) {
    static const QString noEmail = QStringLiteral("__noemail__");
    QList<Tally> tallies;
    QList<QString> madeKeys; // lowered addresses and the keys of events without one
    KeyTable table;
    const PaymentEvent *events = feed.constData();
    for (qsizetype index = 0; index < feed.size(); ++index) {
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
        if (events[tally.latest].date < event.date)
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
    return countsText(qsizetype(rows_.size()), eventCount_);
}

QString DrillDownModel::countsText(qsizetype groups, qsizetype events) {
    return plural(groups, "unique customer") + QStringLiteral(" \u00b7 ") + plural(events, "event");
}

QString DrillDownModel::emptyText() const {
    return QStringLiteral("No ") + title().toLower() + QStringLiteral(" in this range.");
}

QString DrillDownModel::amountText(const CustomerGroup &group, RevenueKind kind, const Preferences &preferences) {
    return amountOf(group.currency, group.totalUSD, kind, preferences);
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

DrillDownModel::CustomerGroup DrillDownModel::groupAt(qsizetype at) const {
    const Row &row = rows_[size_t(at)];
    const PaymentEvent &newest = grouping_->feed.at(row.event);
    CustomerGroup group;
    group.id = grouping_->keyOf(row.customer);
    group.email = newest.customerEmail;
    group.displayName =
        newest.customerEmail && !newest.customerEmail->isEmpty() ? *newest.customerEmail : newest.description;
    group.currency = newest.currency;
    group.accountName = newest.accountName;
    group.lastDate = newest.date;
    group.link = newest.dashboardURL;
    group.count = row.count;
    group.totalUSD = row.totalUSD;
    return group;
}

const QList<DrillDownModel::CustomerGroup> &DrillDownModel::groups() const {
    if (!groups_) {
        QList<CustomerGroup> groups;
        groups.reserve(qsizetype(rows_.size()));
        for (qsizetype at = 0; at < qsizetype(rows_.size()); ++at)
            groups.append(groupAt(at));
        if (!rows_.empty()) {
            // The native totals, which no row shows, summed in the order of the rebuild.
            std::vector<qint32> rowOf(grouping_->customers.size(), -1);
            for (size_t at = 0; at < rows_.size(); ++at)
                rowOf[size_t(rows_[at].customer)] = qint32(at);
            const std::vector<Grouping::Entry> &entries = grouping_->ofKind[size_t(kind_)].entries;
            for (qsizetype at = 0; at < builtEntries_; ++at) {
                const Grouping::Entry &entry = entries[size_t(at)];
                if (!built_.filter || entry.account == builtAccount_)
                    groups[rowOf[size_t(entry.customer)]].totalNative +=
                        grouping_->feed.at(entry.event).amount;
            }
        }
        groups_ = std::move(groups);
    }
    return *groups_;
}

int DrillDownModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant DrillDownModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || size_t(index.row()) >= rows_.size())
        return {};
    const Row &row = rows_[size_t(index.row())];
    const PaymentEvent &newest = grouping_->feed.at(row.event);
    static const Preferences noPreferences;
    const Preferences &preferences = engine_ ? engine_->preferences() : noPreferences;
    const QString email = newest.customerEmail.value_or(QString());
    switch (role) {
    case GroupIdRole:
        return grouping_->keyOf(row.customer);
    case DisplayNameRole:
        return email.isEmpty() ? newest.description : email;
    case EmailRole:
        return preferences.privacyMode && !email.isEmpty() ? CurrencyConverter::maskEmail(email) : email;
    case FullEmailRole:
        return email;
    case CopiedRole:
        return !email.isEmpty() && email == copiedEmail_;
    case MetaCountRole: {
        static const char *const words[] = {"new", "renewal", "cancel", "failed", "refund"};
        return QString::number(row.count) + QStringLiteral("\u00d7 ") + QLatin1String(words[int(kind_)]);
    }
    case AccountNameRole:
        return newest.accountName;
    case DateTextRole:
        return engine_ ? dateLabel(newest.date, engine_->clock().now(), engine_->clock().calendar().zone())
                       : QString();
    case AmountTextRole:
        return amountOf(newest.currency, row.totalUSD, kind_, preferences);
    case HasLinkRole:
        return newest.dashboardURL.has_value();
    case LetterRole:
        return FeedModel::initial(newest.accountName);
    case IconUrlRole:
        return iconOf(newest.accountName);
    case LastRole:
        return size_t(index.row()) == rows_.size() - 1;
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
    if (row < 0 || size_t(row) >= rows_.size())
        return false;
    const DashboardLink &link = grouping_->feed.at(rows_[size_t(row)].event).dashboardURL;
    return link && LinkOpener::open(link.url());
}

} // namespace quillfen::ui
