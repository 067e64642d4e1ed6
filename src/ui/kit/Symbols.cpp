/*
 * Turns a symbol name into something that can be drawn: a character of the icon font, a font size,
 * a rotation and the font's family name. Views combine these themselves, while image() puts glyph,
 * turn and family together into a finished picture. Each lookup by name goes to the same constant
 * hash, and a name it lacks gives a neutral answer instead of a failure: an empty string, scale 1,
 * turn 0. The font is loaded when the family is first asked for.
 */
#include "ui/kit/Symbols.h"

#include <QFont>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QPainter>
#include <QQmlEngine>

#include <cmath>

namespace quillfen::ui {

Q_LOGGING_CATEGORY(lcSymbols, "quillfen.symbols", QtWarningMsg)

const QHash<QString, Symbols::Glyph> &Symbols::table() {
    // Material Icons code points, by the name of the Material icon they show,
    // with the fill of the glyph as the font draws it.
    using enum Fill;
    // Built on the first call and const from then on, so iterators taken from separate table()
    // calls belong to one hash and may be compared, as the lookups below do.
    static const QHash<QString, Glyph> glyphs = {
        {QStringLiteral("arrow.clockwise"), {0xe5d5, Stroke}}, // refresh
        {QStringLiteral("arrow.up.circle"), {0xf182, Outline}}, // arrow_circle_up
        {QStringLiteral("arrow.up.circle.fill"), {0xeaaa, Solid, 270}}, // arrow_circle_right, turned up
        {QStringLiteral("arrow.up.right.square"), {0xe89e, Outline}}, // open_in_new
        {QStringLiteral("arrow.uturn.left"), {0xe166, Stroke}}, // undo
        {QStringLiteral("calendar"), {0xe935, Outline}}, // calendar_today
        {QStringLiteral("chart.line.uptrend.xyaxis"), {0xe6e1, Stroke}}, // show_chart
        {QStringLiteral("checkmark"), {0xe5ca, Stroke}}, // check
        {QStringLiteral("checkmark.circle.fill"), {0xe86c, Solid}}, // check_circle
        {QStringLiteral("checkmark.seal.fill"), {0xef76, Solid}}, // verified
        {QStringLiteral("chevron.down"), {0xe5cf, Stroke}}, // expand_more
        {QStringLiteral("chevron.left"), {0xe5cb, Stroke}}, // chevron_left
        {QStringLiteral("chevron.right"), {0xe5cc, Stroke}}, // chevron_right
        {QStringLiteral("chevron.up"), {0xe5ce, Stroke}}, // expand_less
        {QStringLiteral("creditcard.fill"), {0xe870, Outline}}, // credit_card
        {QStringLiteral("doc.on.doc"), {0xe14d, Outline}}, // content_copy
        {QStringLiteral("exclamationmark"), {0xe645, Stroke}}, // priority_high
        {QStringLiteral("exclamationmark.circle.fill"), {0xe000, Solid}}, // error
        {QStringLiteral("exclamationmark.triangle.fill"), {0xe002, Solid}}, // warning
        {QStringLiteral("eye"), {0xe8f4, Solid}}, // visibility
        {QStringLiteral("eye.slash.fill"), {0xe8f5, Solid}}, // visibility_off
        {QStringLiteral("gearshape"), {0xe8b8, Solid}}, // settings
        {QStringLiteral("info.circle"), {0xe88f, Outline}}, // info_outline
        {QStringLiteral("key.fill"), {0xe0da, Solid}}, // vpn_key
        {QStringLiteral("key.slash"), {0xeb84, Solid}}, // key_off
        {QStringLiteral("p.circle.fill"), {0xe54f, Stroke}}, // local_parking
        {QStringLiteral("pencil"), {0xe3c9, Solid}}, // edit
        {QStringLiteral("person.crop.circle.fill"), {0xe853, Solid}}, // account_circle
        {QStringLiteral("person.fill.questionmark"), {0xf106, Solid}}, // person_search
        {QStringLiteral("plus"), {0xe145, Stroke}}, // add
        {QStringLiteral("power"), {0xe8ac, Stroke}}, // power_settings_new
        {QStringLiteral("slider.horizontal.3"), {0xe429, Stroke}}, // tune
        {QStringLiteral("star.fill"), {0xe838, Solid}}, // star
        {QStringLiteral("tray"), {0xe156, Solid}}, // inbox
        {QStringLiteral("trash"), {0xe92e, Outline}}, // delete_outline
        {QStringLiteral("trophy.fill"), {0xea23, Solid}}, // emoji_events
        {QStringLiteral("xmark"), {0xe5cd, Stroke}}, // close
        {QStringLiteral("xmark.circle.fill"), {0xe5c9, Solid}}, // cancel
    };
    return glyphs;
}

// The engine becomes the QObject parent, so the singleton is destroyed with it.
Symbols *Symbols::create(QQmlEngine *qmlEngine, QJSEngine *) { return new Symbols(qmlEngine); }

QString Symbols::glyph(const QString &name) {
    const auto found = table().constFind(name);
    if (found == table().constEnd()) {
        qCWarning(lcSymbols) << "no glyph for symbol" << name;
        return {};
    }
    // One QChar holds the whole glyph because code points are stored as char16_t; an icon above
    // 0xffff would need a wider field and a surrogate pair here.
    return QString(QChar(found->codepoint));
}

// The factor from a wanted symbol size to a font size. The name is tested before the fill, since
// chevrons are strokes too: "chevron.left" gives 1.5, "plus" 1.4, "star.fill" 1.2.
double Symbols::scale(const QString &name) {
    const auto found = table().constFind(name);
    if (found == table().constEnd())
        return 1;
    // Chevrons fill the least of their box; strokes leave more room around
    // them than solid and outlined shapes do.
    if (name.startsWith(QLatin1String("chevron.")))
        return 1.5;
    return found->fill == Fill::Stroke ? 1.4 : 1.2;
}

// Rounded to a whole size: "checkmark" at 13 gives 13 * 1.4 = 18.2, so 18; "chevron.down" gives
// 19.5, so 20.
qreal Symbols::fontSize(const QString &name, qreal size) { return std::round(size * scale(name)); }

// Views must apply this along with glyph(): "arrow.up.circle.fill" is stored as a right-pointing
// arrow and points up only after its 270 degrees.
int Symbols::turn(const QString &name) {
    const auto found = table().constFind(name);
    return found == table().constEnd() ? 0 : found->turn;
}

bool Symbols::contains(const QString &name) { return table().contains(name); }

QString Symbols::family() {
    // The initialiser runs once and its result is kept, the fallback name included: a font file
    // installed later is not looked for again in this process.
    static const QString loaded = [] {
        // A failed load returns -1, for which the family list is empty, so the check below covers
        // it.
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

QImage Symbols::image(const QString &name, int size, const QColor &color) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels; without this fill, noise would show around the glyph.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont font(family());
    font.setPixelSize(size);
    painter.setFont(font);
    painter.setPen(color);
    // Turns about the centre rather than the top left corner: at size 24 the origin moves to (12,
    // 12), the rotation happens there, and the origin moves back.
    painter.translate(size / 2.0, size / 2.0);
    painter.rotate(turn(name));
    painter.translate(-size / 2.0, -size / 2.0);
    // An unknown name draws an empty string and leaves the square fully transparent.
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph(name));
    return image;
}

} // namespace quillfen::ui
