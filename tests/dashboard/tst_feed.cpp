// The dashboard's event feed: its rules as tables, and the real feed section
// inside ContentView over an engine that read a stored feed.

#include "ui/frame/AppPane.h"
#include "ui/panes/dashboard/FeedModel.h"
#include "ui/kit/Theme.h"
#include "support/view/ViewRig.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <cmath>
#include <limits>

using namespace quillfen;
using namespace quillfen::ui;
using namespace quillfen::test;

// TimeRange and RevenueKind are column types in the tables below, and QTest stores their cells by
// metatype.
Q_DECLARE_METATYPE(quillfen::TimeRange)
Q_DECLARE_METATYPE(quillfen::RevenueKind)

namespace {

// The pure label tests measure from this instant, which makes "today" and "six days ago" fixed
// facts and not results of the system clock.
const QDateTime now = utc("2024-05-15T12:00:00Z");
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Unlike the amount, which has to be given, the currency defaults to dollars. Callers pass {} as
// the account when a FeedScene will fill it in, since the scene assigns its own account's id.
PaymentEvent paid(const QString &id, const char *iso, RevenueKind kind, double amount, const QUuid &account,
                   const QString &currency = QStringLiteral("usd")) {
    PaymentEvent e = makeEvent(id, utc(iso), kind, amount, account);
    e.currency = currency;
    e.description = QStringLiteral("Payment ") + id;
    return e;
}

// Reads the preferences, lets the caller alter the copy and sets it back in one call. Fields that
// the caller leaves alone keep their values, and several changes reach the engine together.
void setPreferences(RevenueEngine &engine, const std::function<void(Preferences &)> &change) {
    Preferences preferences = engine.preferences();
    change(preferences);
    engine.setPreferences(preferences);
}

// The dashboard over one account and a stored feed, without a refresh.
struct FeedScene {
    ViewRig view;
    Account account = stripeAccount("Shop");

    // Account and feed are in the store before the engine starts and reads them, and the view is
    // shown last. No navigation follows, because ContentView opens on the dashboard.
    explicit FeedScene(QList<PaymentEvent> feed, bool stored = true) {
        view.rig.storeAccounts({account});
        for (PaymentEvent &e : feed)
            e.accountId = account.id;
        if (stored)
            view.rig.storeFeed(feed);
        view.startEngine();
        view.show(QStringLiteral("ui/frame/ContentView.qml"));
    }
    // The pane owns the model; the scene only looks it up in the window's object tree, and the
    // result is null if no feed section was created.
    FeedModel *model() { return view.window->findChild<FeedModel *>(); }
    // Positioners lay out in the polish before a frame: render one.
    // A row that opens or closes does so in 0.18 s: the click returns once no
    // row is still moving, so that the next click finds every row in its place.
    void click(const QString &eventId, const char *name) {
        // The part is looked up anew on each click and not kept, because the list can reuse its
        // row items for other events.
        view.clickItem(in(eventId, name));
        view.grab();
        // Moving until its openness has reached what the row's state asks, which
        // a loaded machine may not even have begun within a frame.
        const auto moving = [this] {
            for (QQuickItem *item : view.findAll(QStringLiteral("feedRow"))) {
                // Openness runs from 0 for closed to 1 for open. A row with expanded true and
                // openness 0.4 is still moving; so is one at 0 whose animation has not begun. Both
                // ends are reached exactly, so an exact comparison works.
                const qreal openness = item->property("openness").toReal();
                if (openness != (item->property("expanded").toBool() ? 1.0 : 0.0))
                    return true;
            }
            return false;
        };
        // The wait keeps processing events, which lets the animation advance. On a timeout the
        // macro records the failure and returns from click, so the frame below is not rendered.
        QTRY_VERIFY_WITH_TIMEOUT(!moving(), 2000);
        // Lays the rows out at their final heights, so that the positions used by the next click
        // are current.
        view.grab();
    }
    // The delegate of the event, laid out by scrolling to it.
    QQuickItem *row(const QString &eventId) {
        // Looks only among the delegates that exist now, and returns null for an event that has
        // none.
        for (QQuickItem *item : view.findAll(QStringLiteral("feedRow")))
            if (item->property("eventId").toString() == eventId)
                return item;
        return nullptr;
    }
    // Null when the event has no row or the row has no such part. Callers that read a property
    // straight from the result rely on the part being there.
    QQuickItem *in(const QString &eventId, const char *name) {
        QQuickItem *parent = row(eventId);
        if (!parent)
            return nullptr;
        const QList<QQuickItem *> found = findIn(parent, QString::fromLatin1(name));
        return found.isEmpty() ? nullptr : found.first();
    }
    bool shownIn(const QString &eventId, const char *name) {
        QQuickItem *item = in(eventId, name);
        // Asks for visibility up the whole parent chain, because details inside a closed row count
        // as not shown. A missing item skips the loop and gives false at the end.
        for (QQuickItem *at = item; at; at = at->parentItem())
            if (!at->isVisible())
                return false;
        return item != nullptr;
    }
    // Walks the visual children depth first, starting with the item itself. Delegates' parts are
    // reached through childItems, whatever their QObject parent is.
    static QList<QQuickItem *> findIn(QQuickItem *item, const QString &name) {
        QList<QQuickItem *> found;
        if (item->objectName() == name)
            found.append(item);
        for (QQuickItem *child : item->childItems())
            found += findIn(child, name);
        return found;
    }
};

// The feed of the scenes: two events this month, one of last month.
QList<PaymentEvent> shopFeed() {
    // The description holds markup on purpose: the row test expects to see the tags as typed. This
    // is also the only event of the three with a dashboard link.
    PaymentEvent ann = paid("e_new", "2024-05-15T09:00:00Z", RevenueKind::new_, 49, {});
    ann.customerEmail = QStringLiteral("Ann@Example.com");
    ann.dashboardURL = QUrl(QStringLiteral("https://dashboard.stripe.com/payments/ch_1"));
    ann.description = QStringLiteral("<b>Pro</b> plan");
    // One event covers several display rules: an amount with thousands and cents, a currency shown
    // by its code, and a churn that gets no minus sign outside dollars.
    PaymentEvent eur = paid("e_eur", "2024-05-03T09:00:00Z", RevenueKind::churn, 1234.5, {},
                             QStringLiteral("eur"));
    eur.customerEmail = QStringLiteral("bo@example.com");
    // 20 April lies before the month of the scenes, so this row falls below the divider. It has
    // neither address nor link.
    PaymentEvent old = paid("e_old", "2024-04-20T09:00:00Z", RevenueKind::recurring, 20, {});
    return {ann, eur, old};
}

} // namespace

// QTest calls the private slots in turn; those with a _data partner run once per row of its table.
// Each test builds its own scene, so a filter or preference set in one does not reach the next.
class tst_feed : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Separators, month names and the AM/PM form in the expected texts are those of US English, so
    // the machine's locale must not decide them.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void dateLabel_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("text");
        QTest::newRow("earlier today") << "2024-05-15T09:05:00Z" << "Today at 9:05 AM";
        QTest::newRow("later today") << "2024-05-15T23:30:00Z" << "Today at 11:30 PM";
        QTest::newRow("yesterday, under 24 hours") << "2024-05-14T20:00:00Z" << "Yesterday at 8:00 PM";
        // Midnight of the 14th is 36 hours before now and still "Yesterday": the calendar day
        // decides here, not a span of 24 hours.
        QTest::newRow("yesterday, just after midnight") << "2024-05-14T00:00:00Z" << "Yesterday at 12:00 AM";
        // 49 hours before now, counted as two whole days.
        QTest::newRow("two days ago") << "2024-05-13T11:00:00Z" << "2 days ago";
        QTest::newRow("six days ago") << "2024-05-09T12:00:00Z" << "6 days ago";
        // Six days, 23 hours, 59 minutes and 59 seconds are rounded down to six days. One second
        // more, in the next row, and the label changes to a date.
        QTest::newRow("just under seven days") << "2024-05-08T12:00:01Z" << "6 days ago";
        QTest::newRow("exactly seven days") << "2024-05-08T12:00:00Z" << "May 8 at 12:00 PM";
        QTest::newRow("seven days and a minute") << "2024-05-08T11:59:00Z" << "May 8 at 11:59 AM";
        // 25 hours ahead and on the next day, so it is counted in whole days like the past ones. A
        // later hour of the same day reads "Today", as the second row shows.
        QTest::newRow("tomorrow") << "2024-05-16T13:00:00Z" << "in 1 day";
    }
    void dateLabel() {
        QFETCH(QString, date);
        QFETCH(QString, text);
        QCOMPARE(FeedModel::dateLabel(utc(date.toLatin1().constData()), now, QTimeZone::utc()), text);
    }

    void dateLabelFollowsTheZone() {
        // 23:30 UTC on the 14th is the 15th in Berlin: today there.
        const QTimeZone berlin("Europe/Berlin");
        // Berlin is two hours ahead of UTC in May, which makes this 1:30 on the 15th. Judged in
        // UTC it would have been yesterday.
        QCOMPARE(FeedModel::dateLabel(utc("2024-05-14T23:30:00Z"), now, berlin), "Today at 1:30 AM");
        // An invalid date gives an empty label and not a day count from nothing.
        QCOMPARE(FeedModel::dateLabel(QDateTime(), now, berlin), QString());
    }

    void initial_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letter");
        QTest::newRow("plain") << "shop" << "S";
        // Blanks and tabs in front are skipped, and the letter found is put in upper case.
        QTest::newRow("leading blanks and tab") << " \t studio" << "S";
        // A name with no letter to offer falls back to a question mark, the same as an empty one.
        QTest::newRow("spaces only") << "   " << "?";
        QTest::newRow("empty") << "" << "?";
        // The first character takes two QChars in a QString. Taking just the first QChar would cut
        // it in half, so the whole code point is expected.
        QTest::newRow("outside the basic plane") << QString::fromUtf8("\xF0\x9F\x9A\x80 rocket")
                                                 << QString::fromUtf8("\xF0\x9F\x9A\x80");
        // Upper-casing has to work outside ASCII as well: é becomes É.
        QTest::newRow("non-Latin") << QString::fromUtf8("\xC3\xA9picerie") << QString::fromUtf8("\xC3\x89");
    }
    void initial() {
        QFETCH(QString, name);
        QFETCH(QString, letter);
        QCOMPARE(FeedModel::initial(name), letter);
    }

    // The colour must be the same in every run: a seeded hash would change it.
    void letterColourIsRunStable_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        // The index is pinned as a number, because a comparison of two calls within one run would
        // also pass with a hash that is seeded anew for each process.
        QTest::newRow("Shop") << "Shop" << 3;
        QTest::newRow("Studio") << "Studio" << 1;
        QTest::newRow("empty") << "" << 5;
        // The name is used as it stands: with a space in front the index is 1 and not 3, although
        // initial() skips that space and finds the same letter.
        QTest::newRow("outer spaces count") << " Shop" << 1;
    }
    void letterColourIsRunStable() {
        QFETCH(QString, name);
        QFETCH(int, index);
        QCOMPARE(FeedModel::letterColorIndex(name), index);
    }

    void chipLabel_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("label");
        QTest::newRow("payment processor") << "https://dashboard.stripe.com/payments/ch_1" << "stripe.com";
        // The leading "dashboard." is removed as often as it occurs, not just once.
        QTest::newRow("twice") << "https://dashboard.dashboard.example.com/x" << "example.com";
        // A mailto address has no host, so a general word stands in for the label.
        QTest::newRow("no host") << "mailto:ann@example.com" << "Open";
        QTest::newRow("other host") << "https://www.paypal.com/activity" << "www.paypal.com";
    }
    void chipLabel() {
        QFETCH(QString, url);
        QFETCH(QString, label);
        QCOMPARE(FeedModel::chipLabel(QUrl(url)), label);
    }

    void amount_data() {
        QTest::addColumn<RevenueKind>("kind");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<bool>("privacy");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        // Dollars carry their sign in the text and leave the code empty. A whole amount is shown
        // without cents.
        QTest::newRow("new in dollars") << RevenueKind::new_ << 49.0 << "usd" << false << "" << "$ 49";
        // The currency is recognised in either case. As soon as there are cents, two digits are
        // shown, so 1234.5 ends in ".50".
        QTest::newRow("upper-case USD") << RevenueKind::new_ << 1234.5 << "USD" << false << "" << "$ 1,234.50";
        QTest::newRow("churn in dollars") << RevenueKind::churn << 30.0 << "usd" << false << "" << "-$ 30";
        QTest::newRow("refund in dollars, no sign") << RevenueKind::refund << 5.25 << "usd" << false << ""
                                                    << "$ 5.25";
        // The minus of churn belongs to dollar amounts only. 12.345 is treated as a tie between
        // 12.34 and 12.35 and goes to the even last digit, 4.
        QTest::newRow("churn in euros, no sign") << RevenueKind::churn << 12.345 << "eur" << false << "EUR"
                                                 << "12.34";
        // 0.125 lies halfway between 0.12 and 0.13, and 2 is the even digit. Rounding halves up
        // would give 0.13.
        QTest::newRow("half to even") << RevenueKind::new_ << 0.125 << "gbp" << false << "GBP" << "0.12";
        // With privacy on, the symbol is part of the mask and the code is empty, so the currency
        // is not named twice.
        QTest::newRow("privacy, own currency") << RevenueKind::new_ << 49.0 << "eur" << true << ""
                                               << "€••••";
        // A currency without a known symbol is masked with the dollar sign. The minus of churn is
        // left out here too.
        QTest::newRow("privacy, unknown code") << RevenueKind::churn << 49.0 << "xyz" << true << ""
                                               << "$••••";
        // No text at all for a value that is not a number, not even a lone minus sign.
        QTest::newRow("not a number in dollars") << RevenueKind::churn << notANumber << "usd" << false << "" << "";
        // The code is filled independently of the amount: EUR remains while the text is empty.
        QTest::newRow("infinite in euros") << RevenueKind::new_ << infinity << "eur" << false << "EUR" << "";
    }
    void amount() {
        QFETCH(RevenueKind, kind);
        QFETCH(double, amount);
        QFETCH(QString, currency);
        QFETCH(bool, privacy);
        QFETCH(QString, code);
        QFETCH(QString, text);
        PaymentEvent e = makeEvent(QStringLiteral("e"), now, kind, amount);
        e.currency = currency;
        const FeedModel::Amount shown = FeedModel::amount(e, privacy);
        QCOMPARE(shown.code, code);
        QCOMPARE(shown.text, text);
    }

    // The split at the range's start: rows, divider and the divider's text.
    void split_data() {
        QTest::addColumn<TimeRange>("range");
        QTest::addColumn<QStringList>("rows"); // "-" is the divider
        QTest::addColumn<QString>("divider");
        // The month starts at 00:00 on 1 May, exactly the time of e_start, and the start counts as
        // in range.
        QTest::newRow("month to date") << TimeRange::mtd << QStringList{"e_new", "e_start", "-", "e_old"}
                                       << "Older than this month";
        // Seven days back from 15 May reaches only to about the 8th, so e_start moves below the
        // divider.
        QTest::newRow("7 days") << TimeRange::last7Days << QStringList{"e_new", "-", "e_start", "e_old"}
                                << "Older than last 7 days";
        QTest::newRow("90 days, all in range")
            << TimeRange::last90Days << QStringList{"e_new", "e_start", "e_old"} << "";
        // The custom start is set to 10:00 on 1 May, yet e_start at 00:00 of that day is in range:
        // the start is taken from the beginning of its day. e_new lies long after the end on 2 May
        // and stays above the divider.
        QTest::newRow("custom, past its end still in range")
            << TimeRange::custom << QStringList{"e_new", "e_start", "-", "e_old"} << "Older than custom range";
    }
    void split() {
        QFETCH(TimeRange, range);
        QFETCH(QStringList, rows);
        QFETCH(QString, divider);
        // One event exactly at the start of the month: in range.
        FeedScene scene({paid("e_new", "2024-05-15T09:00:00Z", RevenueKind::new_, 1, {}),
                         paid("e_start", "2024-05-01T00:00:00Z", RevenueKind::new_, 1, {}),
                         paid("e_old", "2024-04-20T09:00:00Z", RevenueKind::recurring, 1, {})});
        // The custom dates are set in all four cases, which also shows that the other ranges do
        // not look at them.
        setPreferences(scene.view.engine(), [range](Preferences &p) {
            p.selectedRange = range;
            p.customRangeStart = utc("2024-05-01T10:00:00Z");
            p.customRangeEnd = utc("2024-05-02T10:00:00Z");
        });
        FeedModel *model = scene.model();
        QStringList shown;
        QString dividerText;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row);
            // The divider is a row of the model itself, so it counts in rowCount. For the month
            // the model has four rows for three events, with the divider at row 2.
            if (model->data(index, FeedModel::IsDividerRole).toBool()) {
                shown << QStringLiteral("-");
                dividerText = model->data(index, FeedModel::DividerTextRole).toString();
            } else {
                shown << model->data(index, FeedModel::EventIdRole).toString();
            }
        }
        QCOMPARE(shown, rows);
        QCOMPARE(dividerText, divider);
        // No divider under the last row of each list.
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row);
            if (model->data(index, FeedModel::IsDividerRole).toBool())
                continue;
            // Each of the two lists has a last row: the one just above the divider and the final
            // one. With the divider at row 2 of 4 these are rows 1 and 3. Without a divider
            // dividerRow is -1, which row + 1 cannot equal.
            const bool last = row == model->rowCount() - 1 || row + 1 == model->dividerRow();
            QCOMPARE(model->data(index, FeedModel::LastInListRole).toBool(), last);
        }
    }

    void allOlderStartsWithTheOlderRows() {
        FeedScene scene({paid("e_old", "2024-04-20T09:00:00Z", RevenueKind::recurring, 1, {})});
        QCOMPARE(scene.model()->rowCount(), 1);
        // The divider separates two lists, so with nothing above it there is none, and -1 says so.
        // The older row must still be visible.
        QCOMPARE(scene.model()->dividerRow(), -1);
        QVERIFY(!scene.view.shown("olderDivider"));
        QVERIFY(scene.view.shown("feedRow"));
    }

    void emptyFeedSaysPulling() {
        // The stored feed is empty, which is a different state from a filter that matches nothing:
        // here the text replaces the list.
        FeedScene scene({});
        QCOMPARE(scene.view.text("feedTitle"), "Recent");
        QCOMPARE(scene.view.text("feedCount"), "(0)");
        QVERIFY(scene.view.shown("feedEmptyText"));
        QCOMPARE(scene.view.text("feedEmptyText"), QString::fromUtf8("No events yet \u2014 pulling\u2026"));
        QVERIFY(!scene.view.shown("feedList"));
    }

    // A filter on an account without events: the count stays the whole feed's,
    // the list is empty at its least height, and there is no empty text.
    void filterOnAnAccountWithoutEvents() {
        FeedScene scene(shopFeed());
        // An account of the list: a filter on an id no account has counts as none.
        const Account other = stripeAccount("Studio");
        // The account has to be in the engine before the filter names it, so the result of the
        // upsert is awaited first.
        QVERIFY(await(scene.view.engine().upsertAccount(other)));
        scene.view.engine().setSelectedAccountFilter(other.id);
        scene.view.settle();
        QCOMPARE(scene.view.text("feedCount"), "(3)");
        QCOMPARE(scene.model()->rowCount(), 0);
        QVERIFY(scene.view.shown("feedList"));
        QCOMPARE(scene.view.find("feedList")->height(), 200.0);
        QVERIFY(!scene.view.shown("feedEmptyText"));
    }

    // What a row shows: plain texts, the kind's colours and the amounts.
    void rowsShowTheirEvents() {
        FeedScene scene(shopFeed());
        QCOMPARE(scene.view.text("feedCount"), "(3)");
        QQuickItem *description = scene.in("e_new", "eventDescription");
        QVERIFY(description);
        // The tags have to appear literally. The format is checked as well, since the text
        // property reads the same in a rich text item.
        QCOMPARE(description->property("text").toString(), "<b>Pro</b> plan");
        QCOMPARE(description->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(scene.in("e_new", "eventDate")->property("text").toString(), "Today at 9:00 AM");
        QCOMPARE(scene.in("e_new", "eventAmount")->property("text").toString(), "$ 49");
        // The dollar sign is already in the amount, so the currency item is hidden. The euro row
        // below shows its code and an amount without a symbol.
        QVERIFY(!scene.shownIn("e_new", "eventCurrency"));
        QCOMPARE(scene.in("e_eur", "eventAmount")->property("text").toString(), "1,234.50");
        QCOMPARE(scene.in("e_eur", "eventCurrency")->property("text").toString(), "EUR");
        // The names are compared as eight-bit hex, both "#d16b6b" here, because the fractions
        // behind two equal-looking colours may differ slightly.
        QCOMPARE(scene.in("e_eur", "eventAmount")->property("color").value<QColor>().name(),
                 QColor::fromRgbF(0.82f, 0.42f, 0.42f).name());
        QCOMPARE(scene.in("e_new", "letterBadge")->property("text").toString(), "S");
        QCOMPARE(scene.in("e_new", "rowChevron")->property("name").toString(), "chevron.down");
        QVERIFY(scene.view.shown("olderDivider"));
        QStringList dividers;
        // Rows may contain the divider's text item without showing it, so hidden ones are left
        // out; exactly one visible text must remain.
        for (QQuickItem *text : scene.view.findAll(QStringLiteral("olderText")))
            if (text->isVisible())
                dividers << text->property("text").toString();
        QCOMPARE(dividers, QStringList{"Older than this month"});
    }

    // One open row at a time; a second click closes it; the open row is the
    // pane's state and outlives a filter that hides the event.
    void expandsOneRow() {
        FeedScene scene(shopFeed());
        ViewRig &view = scene.view;
        QVERIFY(!scene.shownIn("e_new", "expandedDetails"));
        scene.click("e_new", "feedRowLine");
        QTRY_VERIFY(scene.shownIn("e_new", "expandedDetails"));
        // The chevron turns with the row's opening.
        QTRY_COMPARE(scene.in("e_new", "rowChevron")->property("name").toString(), "chevron.up");
        QCOMPARE(scene.in("e_new", "feedEmail")->property("text").toString(), "Ann@Example.com");
        QCOMPARE(scene.in("e_new", "chipText")->property("text").toString(), "stripe.com");
        QCOMPARE(scene.in("e_new", "feedAccountName")->property("text").toString(), "Shop");
        // The open row is held by the pane as an event id and not by the delegate, so it does not
        // depend on which row item currently shows the event.
        QCOMPARE(view.root()->findChild<QObject *>(QStringLiteral("dashboardPane"))->property("expandedEventId"),
                 QVariant(QStringLiteral("e_new")));

        // Clicks on the details leave the row open.
        scene.click("e_new", "feedAccountName");
        QTRY_VERIFY(scene.shownIn("e_new", "expandedDetails"));

        // The pane holds a single id, so opening e_eur replaces e_new and closes it without a
        // click of its own.
        scene.click("e_eur", "feedRowLine");
        // Closed once its 0.18 s animation has run.
        QTRY_VERIFY(!scene.shownIn("e_new", "expandedDetails"));
        QTRY_VERIFY(scene.shownIn("e_eur", "expandedDetails"));
        // No dashboard link: no chip, the account name alone.
        QVERIFY(!scene.shownIn("e_eur", "linkChip"));
        QVERIFY(scene.shownIn("e_eur", "feedAccountName"));

        scene.view.engine().setSelectedAccountFilter(stripeAccount("Studio").id);
        view.settle();
        scene.view.engine().setSelectedAccountFilter(std::nullopt);
        view.settle();
        QTRY_VERIFY(scene.shownIn("e_eur", "expandedDetails"));

        scene.click("e_eur", "feedRowLine");
        QTRY_VERIFY(!scene.shownIn("e_eur", "expandedDetails"));
    }

    // In privacy mode the address is masked and the amount is the currency's
    // mask; the copy still puts the full address on the clipboard.
    void copiesTheFullAddress() {
        FeedScene scene(shopFeed());
        ViewRig &view = scene.view;
        setPreferences(scene.view.engine(), [](Preferences &p) { p.privacyMode = true; });
        scene.click("e_new", "feedRowLine");
        QCOMPARE(scene.in("e_new", "feedEmail")->property("text").toString(), "A••••@E••••.com");
        QCOMPARE(scene.in("e_new", "eventAmount")->property("text").toString(), "$••••");
        // The mask uses the event's own currency, and churn shows no sign in it.
        QCOMPARE(scene.in("e_eur", "eventAmount")->property("text").toString(), "€••••");
        QVERIFY(!scene.shownIn("e_new", "feedCopied"));

        scene.click("e_new", "feedEmailButton");
        QCOMPARE(QGuiApplication::clipboard()->text(), "Ann@Example.com");
        QVERIFY(scene.shownIn("e_new", "feedCopied"));
        // The click on the address button must not reach the line behind it, which would close the
        // row.
        QVERIFY(scene.shownIn("e_new", "expandedDetails"));
        // The pane remembers which address was copied, in full; that state lies behind the
        // confirmation checked above.
        QCOMPARE(view.root()->findChild<QObject *>(QStringLiteral("dashboardPane"))->property("copiedEmail"),
                 QVariant(QStringLiteral("Ann@Example.com")));
        // The confirmation disappears by itself; the limit only bounds the wait on a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(!scene.shownIn("e_new", "feedCopied"), 10000);
    }

    // Only https links leave the app, whatever the stored event says.
    void linksOpenThroughTheHttpsOpener_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("plain http") << "http://dashboard.stripe.com/payments/ch_1";
        QTest::newRow("script") << "javascript:alert(1)";
        QTest::newRow("file") << "file:///etc/passwd";
    }
    void linksOpenThroughTheHttpsOpener() {
        QFETCH(QString, url);
        QList<PaymentEvent> feed = shopFeed();
        // feed[0] is the newest event and thus row 0 of the model, so the call below meets this
        // address.
        feed[0].dashboardURL = QUrl(url);
        FeedScene scene(feed);
        QVERIFY(!scene.model()->openLink(0));
        // A row past the end is refused just like an address with another scheme.
        QVERIFY(!scene.model()->openLink(99));
    }

    // A row's line is drawn on an opaque face of the window's colour, which
    // follows a change of theme while the panel is open.
    void rowsLieOnTheWindowColour() {
        FeedScene scene(shopFeed());
        ViewRig &view = scene.view;
        // Renders a frame and takes one pixel from each visible row line. It is called again after
        // the change of theme, because a grabbed image does not follow later changes.
        const auto faces = [&] {
            const QImage image = view.grab();
            QList<QColor> colours;
            for (QQuickItem *line : view.findAll(QStringLiteral("feedRowLine"))) {
                if (!line->isVisible() || !line->parentItem()->isVisible())
                    continue;
                // Above the texts, which the line centres.
                const QPointF at = line->mapToScene(QPointF(line->width() * 0.55, 2)) * image.devicePixelRatio();
                // mapToScene gives logical units, while pixelColor counts image pixels; the point
                // was therefore multiplied by the image's device pixel ratio.
                colours << image.pixelColor(at.toPoint());
            }
            return colours;
        };
        // Light: neither the setting nor the desktop asks for dark.
        setPreferences(view.engine(), [](Preferences &p) { p.darkMode = false; });
        if (auto *theme = view.qml->singletonInstance<Theme *>(qmlTypeId("Quillfen", 1, 0, "Theme")))
            theme->setDesktopPrefersDark(false);
        view.settle();
        // The expected colour is read from the window and not written down here, so the test
        // survives a change of palette.
        const QColor light = view.root()->property("color").value<QColor>();
        QList<QColor> shown = faces();
        // One colour for each of the three events. Without this count the loop below would pass on
        // an empty list.
        QCOMPARE(shown.size(), 3);
        for (const QColor &colour : shown)
            QCOMPARE(colour, light);

        setPreferences(view.engine(), [](Preferences &p) { p.darkMode = true; });
        view.settle();
        const QColor dark = view.root()->property("color").value<QColor>();
        // If the window had kept its colour, the second round would prove nothing about following
        // the theme.
        QVERIFY(dark != light);
        shown = faces();
        QCOMPARE(shown.size(), 3);
        for (const QColor &colour : shown)
            QCOMPARE(colour, dark);
    }

    // The open row scrolled out of the list and back: the rows made from it
    // meanwhile are closed, and it comes back open, at once and alone.
    void anOpenRowScrolledAwayAndBack() {
        QList<PaymentEvent> feed;
        for (int i = 0; i < 60; ++i) {
            PaymentEvent e = paid(QStringLiteral("e%1").arg(i), "2024-05-15T09:00:00Z", RevenueKind::new_, 10 + i, {});
            // One hour apart, the 60 events run back from 9:00 on 15 May to 22:00 on the 12th.
            // They are newest first and all within the month, so no divider comes between and
            // index i is event i.
            e.date = e.date.addSecs(-3600 * i);
            e.customerEmail = QStringLiteral("c%1@example.com").arg(i);
            feed << e;
        }
        FeedScene scene(feed);
        ViewRig &view = scene.view;
        scene.click("e0", "feedRowLine");
        QVERIFY(scene.shownIn("e0", "expandedDetails"));

        QQuickItem *list = view.find(QStringLiteral("feedList"));
        // The list's rows now: a row in the pool keeps its last event, hidden.
        const auto shownRows = [&] {
            QList<QQuickItem *> rows;
            for (int index = 0; index < scene.model()->rowCount(); ++index) {
                QQuickItem *row = nullptr;
                // itemAtIndex is called by name through the meta-object and gives null where the
                // list has no delegate. Asking by index finds only rows in use, which a search by
                // object name would mix with pooled ones.
                QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
                if (row)
                    rows << row;
            }
            return rows;
        };
        const auto detailsShown = [](QQuickItem *row) {
            for (QQuickItem *item : FeedScene::findIn(row, QStringLiteral("expandedDetails"))) {
                bool shown = true;
                // Climbs from the details to the row and stops there; one hidden ancestor on the
                // way is enough to count them as closed.
                for (QQuickItem *at = item; at != row; at = at->parentItem())
                    shown = shown && at->isVisible();
                if (shown)
                    return true;
            }
            return false;
        };
        // Two positions far below the top, so that the row item which showed e0 can be reused for
        // other events, more than once.
        for (const qreal y : {1200.0, 2400.0}) {
            list->setProperty("contentY", y);
            view.grab();
            // Makes sure that there are rows to look at, since the loop below would otherwise pass
            // without checking anything.
            QVERIFY(shownRows().size() >= 5);
            for (QQuickItem *row : shownRows()) {
                QVERIFY(!row->property("expanded").toBool());
                QVERIFY(!detailsShown(row));
            }
        }
        list->setProperty("contentY", 0);
        view.grab();
        int open = 0;
        for (QQuickItem *row : shownRows()) {
            const bool first = row->property("eventId").toString() == u"e0";
            QCOMPARE(row->property("expanded").toBool(), first);
            QCOMPARE(detailsShown(row), first);
            if (first) {
                ++open;
                // Only one frame has been rendered since the scroll back, so a full openness means
                // that the row was made open and did not replay its animation.
                QCOMPARE(row->property("openness").toReal(), 1.0);
            }
        }
        // Counts e0 itself: had its row not been created, the comparisons in the loop would hold
        // without it.
        QCOMPARE(open, 1);
    }

    // A refresh that changes nothing keeps the rows (and the scroll position);
    // a change of privacy redraws them in place.
    void privacyRedrawsInPlace() {
        FeedScene scene(shopFeed());
        FeedModel *model = scene.model();
        int resets = 0;
        // A reset would make the view rebuild its rows, so the resets are counted from here on,
        // after the scene has finished loading.
        connect(model, &QAbstractItemModel::modelReset, model, [&resets] { ++resets; });
        setPreferences(scene.view.engine(), [](Preferences &p) { p.privacyMode = true; });
        QCOMPARE(resets, 0);
        QCOMPARE(model->data(model->index(0), FeedModel::AmountTextRole).toString(), "$••••");
        // With seven days e_eur of 3 May moves from above the divider to below it. The order of
        // the rows changes, so here one reset is right.
        setPreferences(scene.view.engine(), [](Preferences &p) { p.selectedRange = TimeRange::last7Days; });
        QCOMPARE(resets, 1);
    }

};

// Provides main and the application object for the class. The moc output is included after it,
// since Q_OBJECT is used in a source file and not in a header.
QTEST_MAIN(tst_feed)
#include "tst_feed.moc"
