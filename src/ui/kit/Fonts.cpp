#include "ui/kit/Fonts.h"

#include "ui/kit/Symbols.h"
#include "ui/kit/Theme.h"

#include <QFont>
#include <QFontDatabase>
#include <QLoggingCategory>

namespace quillfen::ui {

Q_LOGGING_CATEGORY(lcFonts, "quillfen.fonts", QtWarningMsg)

void setUpFonts() {
    const QString family = Theme::fontFamily();
    const QStringList installed = QFontDatabase::families();
    if (!installed.contains(family, Qt::CaseInsensitive)) {
        const QString substitute = QString::fromLatin1(substituteFamily);
        if (!installed.contains(substitute, Qt::CaseInsensitive))
            qCWarning(lcFonts) << "neither" << family << "nor" << substitute << "is installed";
        // Registered even when the substitute is missing too: the warning reports that case but
        // does not stop the set-up.
        QFont::insertSubstitution(family, substitute);
    }
    // Loaded now rather than at the first symbol drawn, inside a frame.
    Symbols::family();
}

} // namespace quillfen::ui
