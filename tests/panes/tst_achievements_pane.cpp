// The achievements pane through the real QML over a real engine: the live
// cells against the bests, the next milestones, the unlocked list, and the
// editor of the best records with the file it writes.

#include "PaneFixtures.h"
#include "ui/frame/AppPane.h"
#include "ui/frame/PanelController.h"
#include "model/ModelJson.h"
#include "ui/panes/achievements/AchievementsViewModel.h"

#include <QQuickItem>
#include <QTest>

using namespace quillfen;
using namespace quillfen::ui;
using namespace quillfen::test;

namespace {

// The rig's pinned time: Wednesday 2024-05-15 12:00 UTC, weeks from Monday.
const QDateTime now = utc("2024-05-15T12:00:00Z");

// Ties one test's rig to the achievements pane. The constructor writes the files, starts the
// engine over them, loads the real content view and switches its navigator to the pane; the
// accessors then read what the pane shows, what its model holds and what the storage has on disk.
// Tests act through the view and compare these sources with each other.
struct Scene {
    ViewRig view;
    Navigator *navigator = nullptr;

    // `feed` and `state` are stored before the engine starts.
    Scene(const QList<PaymentEvent> &feed, const AchievementsState &state,
          const Preferences &preferences = {}) {
        view.rig.storeFeed(feed);
        // A failed write or load aborts the run through qFatal: a QVERIFY here would only return
        // from the constructor, and the test would go on with a half-built scene.
        if (!view.rig.storage.saveAchievements(state) || !view.rig.storage.savePreferences(preferences))
            qFatal("fixture files not written");
        view.startEngine();
        QQuickItem *content = view.show(QStringLiteral("ui/frame/ContentView.qml"));
        if (!content)
            qFatal("ContentView did not load");
        navigator = content->property("navigator").value<Navigator *>();
        // The pane's items and its model can be looked up only after the switch has settled, so
        // the constructor ends with settle() and a test can query at once.
        navigator->setPane(AppPane::achievements());
        view.settle();
    }

    // Looks the model up anew on each call, through the pane's "model" property. Gives null when
    // no pane is found or the property holds another type.
    AchievementsViewModel *model() const {
        QQuickItem *pane = view.find(QStringLiteral("achievementsPane"));
        return pane ? qobject_cast<AchievementsViewModel *>(pane->property("model").value<QObject *>())
                    : nullptr;
    }
    // Texts of the visible items with this object name, in the order findAll gives them, so one
    // comparison checks content, count and row order together.
    QStringList texts(const QString &name) const {
        QStringList found;
        for (QQuickItem *item : view.findAll(name))
            if (item->isVisible())
                found.append(item->property("text").toString());
        return found;
    }
    // The panel's own count of open popups. Without the singleton it gives -1, so a comparison
    // with 0 fails instead of passing by accident.
    int panelPopups() const {
        auto *panel =
            view.qml->singletonInstance<PanelController *>(qmlTypeId("Quillfen", 1, 0, "PanelController"));
        return panel ? panel->popupsOpen() : -1;
    }
    // Reads the achievements back through the storage, not from the engine, so comparing it with
    // the engine's state proves that a save reached the file.
    AchievementsState storedState() const { return view.rig.storage.loadAchievements().value; }
};

} // namespace

// Each test function builds its own Scene, so records, preferences and drafts never carry over
// from one test or data row to the next. A slot ending in _data fills the table for the slot of
// the same name, which Qt Test then runs once per row.
class tst_achievements_pane : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test. The default locale applies to QLocale objects made
    // afterwards, so it must be set before any view exists; expected texts such as "May 1, 2024"
    // then don't depend on the machine's settings.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void showsLiveFiguresAgainstTheBests() {
        Scene scene(thisWeeksSales(), bests());
        ViewRig &view = scene.view;
        QVERIFY(view.shown(QStringLiteral("liveCells")));
        QCOMPARE(scene.texts(QStringLiteral("cellLabel")), (QStringList{"Today", "This week", "This month"}));
        // Today is 120, the week 120 + 380 = 500, the month 500 + 2000 = 2500. The refund of 999
        // is neither added nor subtracted.
        QCOMPARE(scene.texts(QStringLiteral("cellAmount")), (QStringList{"$120", "$500", "$2500"}));
        // A stored best of 0 reads as a first record, and a live week equal to its best of 500
        // already counts as a new best. The month's 2500 stays below 4000, so the best itself is
        // shown.
        QCOMPARE(scene.texts(QStringLiteral("cellLine")),
                 (QStringList{"First record", "New best", "Best $4000"}));

        // One row per period, against the best record, not the live figure.
        QCOMPARE(scene.texts(QStringLiteral("milestoneTitle")),
                 (QStringList{"$50 day", "$1000 week", "$5000 month"}));
        // Taken from the stored bests: day 50 - 0, week 1000 - 500, month 5000 - 4000. The $50 day
        // is still next although the unlocked list already holds it, because the best day is 0.
        QCOMPARE(scene.texts(QStringLiteral("milestoneRemaining")),
                 (QStringList{"$50 to go", "$500 to go", "$1000 to go"}));
        QCOMPARE(scene.texts(QStringLiteral("milestonePercent")), (QStringList{"0%", "50%", "80%"}));
        const QList<QQuickItem *> fills = view.findAll(QStringLiteral("milestoneFill"));
        QCOMPARE(fills.size(), 3);
        // At 0% the bar still shows a sliver 3 wide; the month's fill below is 4000 / 5000 = 0.8
        // of its track.
        QCOMPARE(fills.at(0)->width(), 3.0);
        QCOMPARE(fills.at(2)->width(), fills.at(2)->parentItem()->width() * 0.8);

        // Newest first, equal dates in stored order.
        QCOMPARE(view.text(QStringLiteral("unlockedHeader")), QStringLiteral("Unlocked \u00b7 3"));
        // The fixture stores week, month, day. Week and day share April 1st, so they keep that
        // order ahead of March's month.
        QCOMPARE(scene.texts(QStringLiteral("unlockedTitle")),
                 (QStringList{"$500 week", "$50 day", "$1000 month"}));
        QCOMPARE(scene.texts(QStringLiteral("unlockedDate")),
                 (QStringList{"1 Apr 2024", "1 Apr 2024", "1 Mar 2024"}));
        int dividers = 0;
        for (QQuickItem *divider : view.findAll(QStringLiteral("unlockedDivider")))
            dividers += divider->isVisible();
        // Dividers stand only between rows: three rows, two visible lines.
        QCOMPARE(dividers, 2);
        QVERIFY(!view.shown(QStringLiteral("noMilestones")));

        // Another currency and privacy mode are read at once.
        Preferences preferences = view.engine().preferences();
        preferences.dashboardCurrency = QStringLiteral("EUR");
        view.engine().setPreferences(preferences);
        view.settle();
        // The tests' rate is 1.08 dollars to the euro, so the $50 step shows as 50 / 1.08 = 46.3,
        // rounded to 46. The ladder itself stays in dollars.
        QCOMPARE(scene.texts(QStringLiteral("milestoneTitle")).first(), QStringLiteral("\u20ac46 day"));
        preferences.privacyMode = true;
        view.engine().setPreferences(preferences);
        view.settle();
        const QString mask = QStringLiteral("\u20ac\u2022\u2022\u2022\u2022");
        // Amounts of three and four digits get the same four dots, so the mask doesn't give away
        // their length. The currency symbol, percentages, period names and the unlocked count stay
        // readable.
        QCOMPARE(scene.texts(QStringLiteral("cellAmount")), (QStringList{mask, mask, mask}));
        QCOMPARE(scene.texts(QStringLiteral("milestonePercent")), (QStringList{"0%", "50%", "80%"}));
        QCOMPARE(scene.texts(QStringLiteral("unlockedTitle")).first(), mask + QStringLiteral(" week"));
        QCOMPARE(view.text(QStringLiteral("unlockedHeader")), QStringLiteral("Unlocked \u00b7 3"));
    }

    void ladderEndsAndNothingUnlocked() {
        AchievementsState state;
        // Records at or past the last step of each ladder leave no next milestone, so the section
        // is shown without rows. The list stays empty too: starting the engine over high stored
        // records unlocks nothing by itself.
        state.bestDayUSD = 100000;
        state.bestWeekUSD = 1e300; // far beyond any percentage
        state.bestMonthUSD = 5000000;
        state.achievements = {};
        Scene scene({}, state);
        ViewRig &view = scene.view;
        QVERIFY(view.shown(QStringLiteral("nextUpSection")));
        QVERIFY(view.findAll(QStringLiteral("milestoneRow")).isEmpty());
        QCOMPARE(view.text(QStringLiteral("unlockedHeader")), QStringLiteral("Unlocked \u00b7 0"));
        QVERIFY(view.shown(QStringLiteral("noMilestones")));
    }

    // "Edit bests" loads the drafts; "Save" raises what the drafts raise,
    // publishes, writes achievements.json and has the engine unlock milestones.
    void editingRaisesTheRecords() {
        AchievementsState state;
        state.bestDayUSD = 234.56;
        state.bestDayDate = utc("2024-05-01T10:00:00Z");
        state.bestWeekUSD = 500;
        state.bestWeekStartDate = utc("2024-04-01T00:00:00Z");
        Scene scene({}, state);
        ViewRig &view = scene.view;
        AchievementsViewModel *model = scene.model();

        QCOMPARE(view.text(QStringLiteral("editBestsText")), QStringLiteral("Edit bests"));
        QVERIFY(view.click(QStringLiteral("editBests")));
        QCOMPARE(view.text(QStringLiteral("editBestsText")), QStringLiteral("Save"));
        QVERIFY(view.shown(QStringLiteral("bestsForm")));
        QVERIFY(!view.shown(QStringLiteral("liveCells")));
        QVERIFY(view.shown(QStringLiteral("nextUpSection")));
        // Drafts hold whole units, so 234.56 loads as 235; a period without a record loads as an
        // empty text, not as 0.
        QCOMPARE(view.text(QStringLiteral("draftDay")), QStringLiteral("235"));
        QCOMPARE(view.text(QStringLiteral("draftWeek")), QStringLiteral("500"));
        QCOMPARE(view.text(QStringLiteral("draftMonth")), QString());
        QCOMPARE(model->property("draftDayDate").toDateTime(), *state.bestDayDate);
        // The month has no record date, so its draft starts from the rig's pinned time. The picker
        // keeps that time of day, which is why the date picked below ends in 12:00.
        QCOMPARE(model->property("draftMonthDate").toDateTime(), now);
        QCOMPARE(view.find(QStringLiteral("draftDayDate"))->property("date").toDateTime(),
                 *state.bestDayDate);

        // Typed: a lower week with another date, and a month with a grouping comma.
        QQuickItem *week = view.find(QStringLiteral("draftWeek"));
        // Key events go to the window and from there to the item with active focus, so the field
        // must take focus first. Its text is cleared because it holds the loaded 500, and the
        // model check after typing proves that the field writes back to the draft.
        week->forceActiveFocus();
        week->setProperty("text", QString());
        for (const char key : {'4', '0', '0'})
            QTest::keyClick(view.window.get(), key);
        QCOMPARE(model->property("draftWeek").toString(), QStringLiteral("400"));
        model->setProperty("draftWeekDate", utc("2024-05-10T00:00:00Z"));
        model->setProperty("draftMonth", QStringLiteral("6,000"));
        // The month's day picked in its popup (May 2024 from Sunday: the 2nd is
        // the fifth cell); the time of day stays, days after today are closed.
        QCOMPARE(scene.panelPopups(), 0);
        QVERIFY(view.click(QStringLiteral("draftMonthDate")));
        QVERIFY(view.shown(QStringLiteral("dateFieldPopup")));
        // The open picker keeps focus loss and Escape from hiding the panel.
        QCOMPARE(scene.panelPopups(), 1);
        const QList<QQuickItem *> days = view.findAll(QStringLiteral("dateFieldDay"));
        // Six weeks of seven days, starting on Sunday, April 28th. Index 3 is May 1st, so day d
        // sits at index d + 2: the 2nd at 4, the 15th at 17.
        QCOMPARE(days.size(), 42);
        QVERIFY(days.at(17)->isEnabled());  // the 15th, today
        QVERIFY(!days.at(18)->isEnabled()); // the 16th
        view.clickItem(days.at(4));
        QVERIFY(!view.shown(QStringLiteral("dateFieldPopup")));
        QCOMPARE(scene.panelPopups(), 0);
        QCOMPARE(model->property("draftMonthDate").toDateTime(), utc("2024-05-02T12:00:00Z"));
        // One text per field in day, week, month order; the week's is the date set on the model,
        // so the field follows its draft.
        QCOMPARE(scene.texts(QStringLiteral("dateFieldText")),
                 (QStringList{"May 1, 2024", "May 10, 2024", "May 2, 2024"}));

        QVERIFY(view.click(QStringLiteral("editBests")));
        QCOMPARE(view.text(QStringLiteral("editBestsText")), QStringLiteral("Edit bests"));
        QVERIFY(view.shown(QStringLiteral("liveCells")));

        const AchievementsState published = view.engine().achievements();
        // The untouched day draft still raises the record, from 234.56 to its rounded 235, and
        // keeps its date.
        QCOMPARE(published.bestDayUSD, 235.0);
        QCOMPARE(*published.bestDayDate, *state.bestDayDate);
        // The typed 400 is below 500, so the week keeps its amount, and its date as well: a draft
        // date counts only together with a higher amount.
        QCOMPARE(published.bestWeekUSD, 500.0);
        QCOMPARE(*published.bestWeekStartDate, *state.bestWeekStartDate);
        QCOMPARE(published.bestMonthUSD, 6000.0);
        QCOMPARE(*published.bestMonthStartDate, utc("2024-05-02T12:00:00Z"));
        // The engine unlocked the milestones the records reach, dated by the records.
        QStringList ids;
        for (const Achievement &a : published.achievements)
            ids.append(a.id());
        // 235 passes the day steps 50 and 100 but not 250, the week's 500 reaches its step
        // exactly, and 6000 passes 1000 and 5000. New entries come in day, week, month order, so
        // the last one carries the month's date.
        QCOMPARE(ids, (QStringList{"day_50", "day_100", "week_500", "month_1000", "month_5000"}));
        QCOMPARE(published.achievements.last().achievedAt, utc("2024-05-02T12:00:00Z"));
        QCOMPARE(scene.storedState(), published);
        QCOMPARE(view.text(QStringLiteral("unlockedHeader")), QStringLiteral("Unlocked \u00b7 5"));
    }

    // Drafts that are no finite number change nothing, and the file stays writable.
    void nonFiniteDraftsAreRefused_data() {
        QTest::addColumn<QString>("draft");
        QTest::newRow("inf") << "inf";
        QTest::newRow("nan") << "nan";
        QTest::newRow("1e999") << "1e999";
        // This one parses as a finite double but overflows on conversion: 1.7e308 euros times 1.08
        // is about 1.84e308 dollars, above the largest double of about 1.80e308. The check must
        // therefore cover the converted amount, not just the typed one.
        QTest::newRow("finite, infinite in dollars") << "1.7e308";
    }
    void nonFiniteDraftsAreRefused() {
        QFETCH(QString, draft);
        AchievementsState state;
        state.bestDayUSD = 40;
        Preferences preferences;
        preferences.dashboardCurrency = QStringLiteral("EUR");
        Scene scene({}, state, preferences);
        ViewRig &view = scene.view;
        AchievementsViewModel *model = scene.model();
        QVERIFY(view.click(QStringLiteral("editBests")));
        model->setProperty("draftDay", draft);
        // A valid draft next to the refused one: each field is judged alone, so the week is saved
        // while the day keeps its 40.
        model->setProperty("draftWeek", QStringLiteral("1000")); // 1080 dollars
        QVERIFY(view.click(QStringLiteral("editBests")));

        const AchievementsState published = view.engine().achievements();
        QCOMPARE(published.bestDayUSD, 40.0);
        QCOMPARE(published.bestWeekUSD, 1080.0);
        // JSON has no infinity or NaN, so an equal state read back shows that neither got into the
        // file.
        QCOMPARE(scene.storedState(), published);
        QCOMPARE(scene.texts(QStringLiteral("milestoneTitle")).first(), QStringLiteral("\u20ac46 day"));
    }

    // The editor shows the plain drafts and the currency's symbol in privacy
    // mode too, while the sections around it stay masked.
    void editorIsNotMasked_data() {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<bool>("privacy");
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("USD") << "USD" << false << "235"
                             << "$";
        QTest::newRow("USD, privacy") << "USD" << true << "235"
                                      << "$";
        // 234.56 dollars / 1.08 = 217.2 euros, so the draft is converted first and rounded
        // afterwards.
        QTest::newRow("EUR, privacy") << "EUR" << true << "217"
                                      << "\u20ac";
    }
    void editorIsNotMasked() {
        QFETCH(QString, currency);
        QFETCH(bool, privacy);
        QFETCH(QString, draft);
        QFETCH(QString, symbol);
        AchievementsState state;
        state.bestDayUSD = 234.56;
        Preferences preferences;
        preferences.dashboardCurrency = currency;
        preferences.privacyMode = privacy;
        Scene scene({}, state, preferences);
        ViewRig &view = scene.view;
        QVERIFY(view.click(QStringLiteral("editBests")));
        QCOMPARE(view.text(QStringLiteral("draftDay")), draft);
        QCOMPARE(scene.texts(QStringLiteral("draftCurrency")), (QStringList{symbol, symbol, symbol}));
        const QString best = scene.texts(QStringLiteral("milestoneBest")).first();
        // The mask must be there in the privacy rows and absent in the plain one, so a single
        // comparison covers both cases.
        QCOMPARE(best.contains(QStringLiteral("\u2022\u2022\u2022\u2022")), privacy);
    }

    // The pane in light and dark, empty and full (and the editor), as PNGs
    // for review (into $QUILLFEN_SCREENSHOT_DIR when set).
    void screenshots_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("full");
        QTest::addColumn<bool>("editing");
        // Row tags become part of the picture's file name, as in achievements-light-empty.png, so
        // they have to stay unique and valid in a file name.
        QTest::newRow("light-empty") << false << false << false;
        QTest::newRow("dark-empty") << true << false << false;
        QTest::newRow("light-full") << false << true << false;
        QTest::newRow("dark-full") << true << true << false;
        QTest::newRow("dark-editing") << true << true << true;
    }
    void screenshots() {
        QFETCH(bool, dark);
        QFETCH(bool, full);
        QFETCH(bool, editing);
        Preferences preferences;
        preferences.darkMode = dark;
        AchievementsState state;
        if (full)
            state = fullBests();
        Scene scene(full ? thisWeeksSales() : QList<PaymentEvent>(), state, preferences);
        ViewRig &view = scene.view;
        if (editing)
            QVERIFY(view.click(QStringLiteral("editBests")));
        checkPanePicture(view, QStringLiteral("achievements-"));
    }

    // A picker closed by Escape or gone with its pane while open no longer holds the panel.
    void pickerLetsThePanelGo_data() {
        QTest::addColumn<bool>("leave");
        QTest::newRow("closed by Escape") << false;
        QTest::newRow("pane left while open") << true;
    }
    void pickerLetsThePanelGo() {
        QFETCH(bool, leave);
        Scene scene({}, bests());
        ViewRig &view = scene.view;
        QVERIFY(view.click(QStringLiteral("editBests")));
        QVERIFY(view.click(QStringLiteral("draftDayDate")));
        QVERIFY(view.shown(QStringLiteral("dateFieldPopup")));
        QCOMPARE(scene.panelPopups(), 1);
        // Both ways out must bring the panel's popup count back to 0. Escape closes the popup
        // inside a living pane, while switching panes takes the picker away without anyone closing
        // it.
        if (leave)
            scene.navigator->setPane(AppPane::dashboard());
        else
            QTest::keyClick(view.window.get(), Qt::Key_Escape);
        view.settle();
        QVERIFY(!view.shown(QStringLiteral("dateFieldPopup")));
        QCOMPARE(scene.panelPopups(), 0);
    }

    // Leaving while the form is open applies nothing.
    void leavingDropsTheDrafts() {
        AchievementsState state;
        state.bestDayUSD = 40;
        Scene scene({}, state);
        ViewRig &view = scene.view;
        QVERIFY(view.click(QStringLiteral("editBests")));
        scene.model()->setProperty("draftDay", QStringLiteral("900"));
        QVERIFY(view.click(QStringLiteral("backButton")));
        QCOMPARE(scene.navigator->pane(), AppPane::dashboard());
        // Both the engine and the file are checked, since a draft of 900 applied on the way out
        // would raise the record of 40 in either.
        QCOMPARE(view.engine().achievements().bestDayUSD, 40.0);
        QCOMPARE(scene.storedState().bestDayUSD, 40.0);
        scene.navigator->setPane(AppPane::achievements());
        view.settle();
        // Coming back shows the live cells and "Edit bests" again, so the open form doesn't
        // outlast the visit either.
        QVERIFY(view.shown(QStringLiteral("liveCells")));
        QCOMPARE(view.text(QStringLiteral("editBestsText")), QStringLiteral("Edit bests"));
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header; its generated code needs the class definition above it.
QTEST_MAIN(tst_achievements_pane)
#include "tst_achievements_pane.moc"
