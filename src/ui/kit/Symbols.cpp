#include "ui/kit/Symbols.h"

#include <QFontDatabase>
#include <QLoggingCategory>
#include <QQmlEngine>

namespace quillfen::ui {

Q_LOGGING_CATEGORY(lcSymbols, "quillfen.symbols", QtWarningMsg)

const QHash<QString, char16_t> &Symbols::table() {
    // Material Icons code points, by the name of the Material icon they show.
    static const QHash<QString, char16_t> glyphs = {
        {QStringLiteral("arrow.clockwise"), 0xe5d5},               // refresh
        {QStringLiteral("arrow.up.circle"), 0xf182},               // arrow_circle_up
        {QStringLiteral("arrow.up.circle.fill"), 0xf182},          // arrow_circle_up
        {QStringLiteral("arrow.up.right.square"), 0xe89e},         // open_in_new
        {QStringLiteral("arrow.uturn.left"), 0xe166},              // undo
        {QStringLiteral("calendar"), 0xe935},                      // calendar_today
        {QStringLiteral("chart.line.uptrend.xyaxis"), 0xe6e1},     // show_chart
        {QStringLiteral("checkmark"), 0xe5ca},                     // check
        {QStringLiteral("checkmark.circle.fill"), 0xe86c},         // check_circle
        {QStringLiteral("checkmark.seal.fill"), 0xef76},           // verified
        {QStringLiteral("chevron.down"), 0xe5cf},                  // expand_more
        {QStringLiteral("chevron.left"), 0xe5cb},                  // chevron_left
        {QStringLiteral("chevron.right"), 0xe5cc},                 // chevron_right
        {QStringLiteral("chevron.up"), 0xe5ce},                    // expand_less
        {QStringLiteral("creditcard.fill"), 0xe870},               // credit_card
        {QStringLiteral("doc.on.doc"), 0xe14d},                    // content_copy
        {QStringLiteral("exclamationmark"), 0xe645},               // priority_high
        {QStringLiteral("exclamationmark.circle.fill"), 0xe000},   // error
        {QStringLiteral("exclamationmark.triangle.fill"), 0xe002}, // warning
        {QStringLiteral("eye"), 0xe8f4},                           // visibility
        {QStringLiteral("eye.slash.fill"), 0xe8f5},                // visibility_off
        {QStringLiteral("gearshape"), 0xe8b8},                     // settings
        {QStringLiteral("info.circle"), 0xe88e},                   // info
        {QStringLiteral("key.fill"), 0xe0da},                      // vpn_key
        {QStringLiteral("key.slash"), 0xeb84},                     // key_off
        {QStringLiteral("p.circle.fill"), 0xe54f},                 // local_parking
        {QStringLiteral("pencil"), 0xe3c9},                        // edit
        {QStringLiteral("person.crop.circle.fill"), 0xe853},       // account_circle
        {QStringLiteral("person.fill.questionmark"), 0xf106},      // person_search
        {QStringLiteral("plus"), 0xe145},                          // add
        {QStringLiteral("power"), 0xe8ac},                         // power_settings_new
        {QStringLiteral("slider.horizontal.3"), 0xe429},           // tune
        {QStringLiteral("star.fill"), 0xe838},                     // star
        {QStringLiteral("tray"), 0xe156},                          // inbox
        {QStringLiteral("trash"), 0xe872},                         // delete
        {QStringLiteral("trophy.fill"), 0xea23},                   // emoji_events
        {QStringLiteral("xmark"), 0xe5cd},                         // close
        {QStringLiteral("xmark.circle.fill"), 0xe5c9},             // cancel
    };
    return glyphs;
}

Symbols *Symbols::create(QQmlEngine *qmlEngine, QJSEngine *) { return new Symbols(qmlEngine); }

QString Symbols::glyph(const QString &name) {
    const auto found = table().constFind(name);
    if (found == table().constEnd()) {
        qCWarning(lcSymbols) << "no glyph for symbol" << name;
        return {};
    }
    return QString(QChar(*found));
}

bool Symbols::contains(const QString &name) { return table().contains(name); }

QString Symbols::family() {
    static const QString loaded = [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(fontPath));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            qCWarning(lcSymbols) << "the symbol font is missing:" << fontPath;
            return QStringLiteral("Material Icons");
        }
        return families.first();
    }();
    return loaded;
}

} // namespace quillfen::ui
