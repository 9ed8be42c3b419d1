// Actions of the month grid: choosing a day and moving between months.

#include "app/app.h"
#include "app/names.h"

namespace app {

void App::onCalDate(int arg) {
  int y = arg / 10000, m = arg / 100 % 100, d = arg % 100;
  day = base::Time::FromCivil(absl::CivilSecond(absl::CivilDay(y, m, d)), cfg.Store->Loc);
  listPage = 0;
}

void App::onCalNext(int) { calMonth = FirstOfMonth(calMonth, 1); }

void App::onCalPrev(int) { calMonth = FirstOfMonth(calMonth, -1); }

void App::onCalToday(int) {
  base::Time t = today();
  calMonth = FirstOfMonth(t);
  day = t;
}

}  // namespace app
