#pragma once

// The core's enumerations as QML sees them. QML reaches an enumeration's keys
// only when they start with a capital letter, so the views use these mirrors
// (Enums.New, Enums.Mtd, Enums.PastDue, ...) and C++ converts at the edge with
// toCore()/toQml(). The orders match the core's declaration orders.

#include "model/Account.h"
#include "model/Achievements.h"
#include "model/AtRiskSub.h"
#include "model/PaymentEvent.h"
#include "model/Preferences.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillfen::ui {
Q_NAMESPACE
QML_NAMED_ELEMENT(Enums)

enum class Kind { New, Recurring, Churn, Failed, Refund };
Q_ENUM_NS(Kind)
enum class Range { Mtd, Last7Days, Last30Days, Last90Days, Custom };
Q_ENUM_NS(Range)
enum class RiskKind { PastDue, Unpaid, Incomplete, CanceledPayment };
Q_ENUM_NS(RiskKind)
enum class Provider { Stripe, PayPal };
Q_ENUM_NS(Provider)
enum class Period { Day, Week, Month };
Q_ENUM_NS(Period)
// The settings panel's tabs.
enum class Tab { General, Accounts, About };
Q_ENUM_NS(Tab)
// The pane the panel shows, in the order of its cases.
enum class Pane { Dashboard, Settings, AtRisk, Achievements, DrillDown };
Q_ENUM_NS(Pane)

inline RevenueKind toCore(Kind kind) { return static_cast<RevenueKind>(kind); }
inline Kind toQml(RevenueKind kind) { return static_cast<Kind>(kind); }
inline TimeRange toCore(Range range) { return static_cast<TimeRange>(range); }
inline Range toQml(TimeRange range) { return static_cast<Range>(range); }
inline AtRiskKind toCore(RiskKind kind) { return static_cast<AtRiskKind>(kind); }
inline RiskKind toQml(AtRiskKind kind) { return static_cast<RiskKind>(kind); }
inline AccountProvider toCore(Provider provider) { return static_cast<AccountProvider>(provider); }
inline Provider toQml(AccountProvider provider) { return static_cast<Provider>(provider); }
inline AchievementPeriod toCore(Period period) { return static_cast<AchievementPeriod>(period); }
inline Period toQml(AchievementPeriod period) { return static_cast<Period>(period); }

static_assert(int(Kind::Refund) == int(RevenueKind::refund) && int(Kind::New) == int(RevenueKind::new_));
static_assert(int(Range::Custom) == int(TimeRange::custom));
static_assert(int(RiskKind::CanceledPayment) == int(AtRiskKind::canceledPayment));
static_assert(int(Provider::PayPal) == int(AccountProvider::paypal));
static_assert(int(Period::Month) == int(AchievementPeriod::month));

} // namespace quillfen::ui
