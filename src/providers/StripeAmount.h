#pragma once

#include <QString>
#include <QtGlobal>

namespace quillfen {

// Stripe sends amounts as integers of the currency's smallest unit: cents for
// most currencies, whole units for the zero-decimal ones (¥1200 is 1200) and
// thousandths for the three-decimal ones (1.000 KWD is 1000). This is the one
// place that knows which is which; `currency` is matched case-insensitively.
double stripeMajorUnits(qint64 amount, const QString &currency);

} // namespace quillfen
