/*
 * Turns an engine's filtered feed into list rows: events in the selected range first, older ones
 * after, and one divider row between them when both sorts are present. The engine's signals lead
 * to rebuild(), which stores the events, an index order and the divider's row. After that data()
 * maps a row through eventAt() and makes its texts and colours on demand, caching only date texts
 * and icon URLs. Row numbers and event pointers hold only until the next rebuild. The static
 * helpers work from their arguments alone.
 */
#include "ui/panes/dashboard/FeedModel.h"

#include "ui/kit/EngineLink.h"
#include "ui/frame/AppContext.h"
#include "model/CurrencyConverter.h"
#include "ui/kit/AccountIcon.h"
#include "ui/kit/AccountIconStore.h"
#include "ui/kit/Formats.h"
#include "ui/kit/LinkOpener.h"

#include <cmath>

namespace quillfen::ui {

namespace {

// Channels run from 0 to 1; the casts narrow to the float that Qt 6's fromRgbF takes.
QColor rgb(double r, double g, double b) {
    return QColor::fromRgbF(float(r), float(g), float(b));
}

// letterColorIndex() reduces its hash modulo 6, so a change in the number of entries here needs
// the same change there.
const QColor letterColors[] = {rgb(0.45, 0.32, 0.78), rgb(0.20, 0.55, 0.85), rgb(0.95, 0.55, 0.20),
                               rgb(0.30, 0.65, 0.45), rgb(0.78, 0.35, 0.55), rgb(0.40, 0.45, 0.55)};

// Strips only spaces and tabs, so a line break at either end stays, unlike with
// QString::trimmed(). For two blanks, "a" and a tab, start stops at 2 and end at 3, which leaves
// "a". A text of blanks only ends with start equal to end and gives an empty string.
QString trimBlanks(const QString &text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

FeedModel::FeedModel(QObject *parent) : QAbstractListModel(parent) {
    // A change in the store can outdate cached URLs, so the cache is emptied before the views are
    // told to read the icon role again.
    connect(&AccountIconStore::instance(), &AccountIconStore::changed, this, [this] {
        icons_.clear();
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(rowCount() - 1), {IconUrlRole});
    });
}

void FeedModel::setEngine(RevenueEngine *engine) {
    if (engine_ == engine)
        return;
    followEngine(engine_, engine, this,
                 {&RevenueEngine::feedChanged,
                  &RevenueEngine::preferencesChanged,
                  &RevenueEngine::selectedAccountFilterChanged,
                  &RevenueEngine::accountsChanged},
                 &FeedModel::rebuild);
    // Handlers of engineChanged still see the previous rows, since the rebuild comes after it.
    Q_EMIT engineChanged();
    rebuild();
}

// Splits the feed in two passes: the first counts the events in range, the second places indexes.
// If events 0 and 2 are in range and 1 is older, inRange is 2, order becomes {0, 2, 1} and the
// divider takes row 2 of 4. Both parts keep the feed's own order.
void FeedModel::rebuild() {
    QList<PaymentEvent> events = engine_ ? engine_->filteredFeed() : QList<PaymentEvent>();
    const Preferences preferences = engine_ ? engine_->preferences() : Preferences();
    QList<int> order;
    int inRange = 0;
    if (!events.isEmpty()) {
        // Events exist only when an engine does, so engine_ needs no test here.
        const QDateTime start = engine_->startDate(preferences.selectedRange);
        order.resize(events.size());
        // In-range events fill the front in feed order, older ones the back.
        for (int i = 0; i < events.size(); ++i)
            if (!(events.at(i).date < start))
                ++inRange;
        int front = 0;
        int back = inRange;
        for (int i = 0; i < events.size(); ++i) {
            if (events.at(i).date < start) {
                order[back++] = i;
            } else {
                order[front++] = i;
            }
        }
    }
    // With events on one side only there is nothing to divide, and -1 matches no valid row.
    const int divider = inRange > 0 && inRange < order.size() ? inRange : -1;
    // isSharedWith() compares the list's storage, not its events, so it is cheap, but an equal
    // list in a buffer of its own still counts as changed.
    const bool sameRows = events.isSharedWith(events_) && order == order_ && divider == divider_;

    // The keys are positions in events_, which may soon mean other events.
    dateTexts_.clear();
    if (sameRows) {
        // The rows stand, but privacy mode, range or accounts may differ, so every role is
        // announced as changed. Without a reset, views can keep their scroll position and
        // delegates.
        privacy_ = preferences.privacyMode;
        range_ = preferences.selectedRange;
        icons_.clear();
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    } else {
        // Members that rowCount() and data() read may change only between the begin and end calls,
        // or a view could read a half-replaced model.
        beginResetModel();
        events_ = std::move(events);
        order_ = std::move(order);
        inRange_ = inRange;
        divider_ = divider;
        privacy_ = preferences.privacyMode;
        range_ = preferences.selectedRange;
        icons_.clear();
        endResetModel();
    }
    Q_EMIT changed();
}

// Counts the whole feed, before any account filter, so it can exceed the number of event rows.
QString FeedModel::countText() const {
    return QStringLiteral("(%1)").arg(engine_ ? engine_->feed().size() : 0);
}

bool FeedModel::feedEmpty() const {
    return !engine_ || engine_->feed().isEmpty();
}

// Needs an engine with at least one account; a filter that merely hides all events does not count
// as an empty feed.
bool FeedModel::emptyTextShown() const {
    return feedEmpty() && engine_ && !engine_->accounts().isEmpty();
}

int FeedModel::rowCount(const QModelIndex &parent) const {
    if (parent.isValid())
        return 0;
    return int(order_.size()) + (divider_ >= 0 ? 1 : 0);
}

// Gives null for the divider and for rows out of range. Rows past the divider stand one place
// further down than their entry in order_: with the divider at 2, row 3 reads position 2. The
// pointer leads into events_ and must not be kept across a rebuild.
const PaymentEvent *FeedModel::eventAt(int row) const {
    if (row < 0 || row >= rowCount() || row == divider_)
        return nullptr;
    const int position = divider_ >= 0 && row > divider_ ? row - 1 : row;
    return &events_.at(order_.at(position));
}

// Searches row by row and returns the first match. An empty id means no event and gives -1.
int FeedModel::rowOf(const QString &eventId) const {
    if (eventId.isEmpty())
        return -1;
    for (int row = 0; row < rowCount(); ++row)
        if (const PaymentEvent *event = eventAt(row); event && event->id == eventId)
            return row;
    return -1;
}

void FeedModel::setExpandedEventId(const QString &id) {
    if (id == expandedEventId_)
        return;
    // The old row has to be looked up before the id is overwritten. Either lookup may give -1, for
    // nothing expanded or an event no longer listed, and is then skipped.
    const int before = rowOf(expandedEventId_);
    expandedEventId_ = id;
    const int after = rowOf(id);
    for (const int row : {before, after})
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {ExpandedRole});
    Q_EMIT expandedEventIdChanged();
}

void FeedModel::setCopiedEmail(const QString &email) {
    if (email == copiedEmail_)
        return;
    copiedEmail_ = email;
    // Several events can share one address, so all rows are told, but for this role only.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {CopiedRole});
    Q_EMIT copiedEmailChanged();
}

// Computes the id to expand next without changing anything: empty when the row is already
// expanded, and the current id for the divider or a bad row, so that passing it to
// setExpandedEventId() does nothing.
QString FeedModel::toggledId(int row) const {
    const PaymentEvent *event = eventAt(row);
    if (!event)
        return expandedEventId_;
    return event->id == expandedEventId_ ? QString() : event->id;
}

bool FeedModel::openLink(int row) const {
    const PaymentEvent *event = eventAt(row);
    return event && event->dashboardURL && LinkOpener::open(event->dashboardURL.url());
}

QUrl FeedModel::iconOf(const QUuid &accountId) const {
    const auto found = icons_.constFind(accountId);
    if (found != icons_.cend())
        return *found;
    const AppContext *context = AppContext::instance();
    const QUrl url = context ? AccountIcon::source(context->storage(), accountId) : QUrl();
    // Empty URLs are cached too, so an account without an icon is not looked up at each read; the
    // entry lasts until icons_ is next cleared.
    icons_.insert(accountId, url);
    return url;
}

QVariant FeedModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    if (row == divider_) {
        switch (role) {
        case IsDividerRole:
            return true;
        case DividerTextRole:
            return QStringLiteral("Older than ") + rangeLabel(range_).toLower();
        case EventIdRole:
            return QString();
        default:
            return {};
        }
    }
    // Never null: the row is within rowCount() and the divider has returned above.
    const PaymentEvent &event = *eventAt(row);
    switch (role) {
    case EventIdRole:
        return event.id;
    case IsDividerRole:
        return false;
    case DividerTextRole:
        return QString();
    case LastInListRole:
        // True for the last row of each part, so the row just above the divider counts as well.
        return row == rowCount() - 1 || row + 1 == divider_;
    case DescriptionRole:
        return event.description;
    case DateTextRole: {
        if (!engine_)
            return QString();
        // Made once per event and minute: a scrolled list asks again for every
        // row it shows anew, and each text takes ICU's formatting.
        const QDateTime now = engine_->clock().now();
        // Seconds 61 and 119 both give minute 1 and share a text; second 120 gives 2 and makes it
        // anew. An invalid clock time is filed under -1.
        const qint64 minute = now.isValid() ? now.toSecsSinceEpoch() / 60 : -1;
        const qsizetype at = &event - events_.constData();
        const auto known = dateTexts_.constFind(at);
        if (known != dateTexts_.cend() && known->minute == minute)
            return known->text;
        QString text = dateLabel(event.date, now, engine_->clock().calendar().zone());
        // Bounds the cache by dropping it whole; the texts are simply made again when read.
        if (dateTexts_.size() >= 4096)
            dateTexts_.clear();
        dateTexts_.insert(at, {minute, text});
        return text;
    }
    case CodeTextRole:
        return amount(event, privacy_).code;
    case AmountTextRole:
        return amount(event, privacy_).text;
    case AmountColoredRole:
        return event.kind != RevenueKind::new_ && event.kind != RevenueKind::recurring;
    case AmountColorRole:
        switch (event.kind) {
        case RevenueKind::churn:
            return rgb(0.82, 0.42, 0.42);
        case RevenueKind::failed:
            return rgb(0.95, 0.55, 0.20);
        case RevenueKind::refund:
            return rgb(0.55, 0.45, 0.85);
        default:
            return QColor();
        }
    case BadgeSymbolRole:
        switch (event.kind) {
        case RevenueKind::churn:
            return QStringLiteral("xmark");
        case RevenueKind::failed:
            return QStringLiteral("exclamationmark");
        case RevenueKind::refund:
            return QStringLiteral("arrow.uturn.left");
        default:
            return QString();
        }
    case BadgeColorRole:
        // No default here, so a compiler can warn when a kind is added; the return after the
        // switch covers values outside the enum.
        switch (event.kind) {
        case RevenueKind::new_:
            return rgb(0.42, 0.72, 0.50);
        case RevenueKind::recurring:
            return rgb(0.78, 0.65, 0.30);
        case RevenueKind::churn:
            return rgb(0.82, 0.42, 0.42);
        case RevenueKind::failed:
            return rgb(0.95, 0.65, 0.10);
        case RevenueKind::refund:
            return rgb(0.55, 0.45, 0.85);
        }
        return QColor();
    case LetterRole:
        return initial(event.accountName);
    case LetterColorRole:
        return letterColor(event.accountName);
    case IconUrlRole:
        return iconOf(event.accountId);
    case AccountNameRole:
        return event.accountName;
    case EmailRole: {
        const QString email = event.customerEmail.value_or(QString());
        // An empty address stays empty rather than becoming a mask, so a row without one can still
        // be told apart.
        return privacy_ && !email.isEmpty() ? CurrencyConverter::maskEmail(email) : email;
    }
    case FullEmailRole:
        return event.customerEmail.value_or(QString());
    case CopiedRole:
        // Compares the stored address, not the masked one. The first test keeps events with an
        // empty address from matching when nothing has been copied.
        return !copiedEmail_.isEmpty() && event.customerEmail == copiedEmail_;
    case ExpandedRole:
        return !expandedEventId_.isEmpty() && event.id == expandedEventId_;
    case HasLinkRole:
        return event.dashboardURL.has_value();
    case ChipTextRole:
        return event.dashboardURL ? chipLabel(event.dashboardURL.url()) : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> FeedModel::roleNames() const {
    // QML delegates reach the roles by these strings, so renaming one breaks bindings that the C++
    // compiler does not check.
    return {{EventIdRole, "eventId"},
            {IsDividerRole, "isDivider"},
            {DividerTextRole, "dividerText"},
            {LastInListRole, "lastInList"},
            {DescriptionRole, "description"},
            {DateTextRole, "dateText"},
            {CodeTextRole, "codeText"},
            {AmountTextRole, "amountText"},
            {AmountColoredRole, "amountColored"},
            {AmountColorRole, "amountColor"},
            {BadgeSymbolRole, "badgeSymbol"},
            {BadgeColorRole, "badgeColor"},
            {LetterRole, "letter"},
            {LetterColorRole, "letterColor"},
            {IconUrlRole, "iconUrl"},
            {AccountNameRole, "accountName"},
            {EmailRole, "email"},
            {FullEmailRole, "fullEmail"},
            {CopiedRole, "copied"},
            {ExpandedRole, "expanded"},
            {HasLinkRole, "hasLink"},
            {ChipTextRole, "chipText"}};
}

// Days are compared as calendar dates in the given zone, not as 24-hour spans: at 00:10, an event
// from 23:50 is 20 minutes old yet reads "Yesterday at".
QString FeedModel::dateLabel(const QDateTime &date, const QDateTime &now, const QTimeZone &zone,
                             const QLocale &locale) {
    if (!date.isValid() || !now.isValid())
        return {};
    const QDate day = date.toTimeZone(zone).date();
    const QDate today = now.toTimeZone(zone).date();
    const QString time = formatDatePattern(date, QStringLiteral("h:mm a"), zone, locale);
    if (day == today)
        return QStringLiteral("Today at ") + time;
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday at ") + time;
    // 604800 seconds are seven days. Exactly seven days falls through to the full date, while a
    // date on a later day than today gives a negative span and takes the relative form.
    if (date.secsTo(now) < 604800)
        return relativeDateTime(date, now, zone, RelativeUnits::Full, locale);
    return formatDatePattern(date, QStringLiteral("MMM d 'at' h:mm a"), zone, locale);
}

QString FeedModel::initial(const QString &accountName) {
    const QString trimmed = trimBlanks(accountName);
    if (trimmed.isEmpty())
        return QStringLiteral("?");
    // A character outside the basic plane takes two UTF-16 units; cutting after the first would
    // leave half a character.
    const qsizetype length = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
    return trimmed.left(length).toUpper();
}

int FeedModel::letterColorIndex(const QString &accountName) {
    // FNV-1a over the UTF-8 bytes: the same colour for a name in every run.
    quint64 hash = 14695981039346656037ULL;
    for (const char byte : accountName.toUtf8()) {
        // The cast matters where char is signed: a byte above 127 would otherwise be sign-extended
        // and flip the upper bits of the hash.
        hash ^= quint8(byte);
        // Unsigned overflow wraps modulo 2^64, which the hash relies on. An empty name skips the
        // loop, and the start value gives index 5.
        hash *= 1099511628211ULL;
    }
    return int(hash % 6);
}

QColor FeedModel::letterColor(const QString &accountName) {
    return letterColors[letterColorIndex(accountName)];
}

QString FeedModel::chipLabel(const QUrl &url) {
    const QString host = url.host();
    if (host.isEmpty())
        return QStringLiteral("Open");
    // Works on a copy, as remove() edits in place; "dashboard.stripe.com" becomes "stripe.com".
    return QString(host).remove(QStringLiteral("dashboard."));
}

FeedModel::Amount FeedModel::amount(const PaymentEvent &event, bool privacy, const QLocale &locale) {
    // Privacy comes first, so neither the amount, its sign nor a separate code is given out.
    if (privacy)
        return {{}, CurrencyConverter::mask(event.currency)};
    // A damaged file may hold a non-finite amount: nothing is shown for it.
    const QString native = std::isfinite(event.amount) ? formatNative(event.amount, locale) : QString();
    if (event.currency.toLower() == QLatin1String("usd")) {
        // Stops here so that a lone "$ " is not shown without a number.
        if (native.isEmpty())
            return {};
        const QString sign = event.kind == RevenueKind::churn ? QStringLiteral("-") : QString();
        return {{}, sign + QStringLiteral("$ ") + native};
    }
    return {event.currency.toUpper(), native};
}

// data() lowercases this for the divider, as in "Older than last 7 days", so each label must also
// read well mid-sentence.
QString FeedModel::rangeLabel(TimeRange range) {
    switch (range) {
    case TimeRange::mtd:
        return QStringLiteral("This month");
    case TimeRange::last7Days:
        return QStringLiteral("Last 7 days");
    case TimeRange::last30Days:
        return QStringLiteral("Last 30 days");
    case TimeRange::last90Days:
        return QStringLiteral("Last 90 days");
    case TimeRange::custom:
        return QStringLiteral("Custom range");
    }
    return {};
}

} // namespace quillfen::ui
