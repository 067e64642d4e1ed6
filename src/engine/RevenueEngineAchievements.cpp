#include "RevenueEngine.h"

#include "AchievementRules.h"

namespace quillfen {

void RevenueEngine::updateAchievements() {
    setAchievements(AchievementRules::updated(achievements_, feed_, env_.clock.calendar(), env_.clock.now()));
    // A state that cannot be encoded stays published; the next call writes again.
    env_.storage.saveAchievements(achievements_);
}

double RevenueEngine::todayRevenueUSD() const {
    return AchievementRules::todayRevenueUSD(feed_, env_.clock.calendar(), env_.clock.now());
}

double RevenueEngine::thisWeekRevenueUSD() const {
    return AchievementRules::thisWeekRevenueUSD(feed_, env_.clock.calendar(), env_.clock.now());
}

double RevenueEngine::thisMonthRevenueUSD() const {
    return AchievementRules::thisMonthRevenueUSD(feed_, env_.clock.calendar(), env_.clock.now());
}

} // namespace quillfen
