// Actions of the month grid: choosing a day and moving between months.

#include "app/app.h"
#include "app/names.h"

namespace app {

void App::OnCalDate(int arg) {
  int y = arg / 10000, m = arg / 100 % 100, d = arg % 100;
  day = base::Time::FromCivil(absl::CivilSecond(absl::CivilDay(y, m, d)), cfg.Store->Loc);
  listPage = 0;
}

void App::OnCalNext(int) { calMonth = FirstOfMonth(calMonth, 1); }

void App::OnCalPrev(int) { calMonth = FirstOfMonth(calMonth, -1); }

void App::OnCalToday(int) {
  base::Time t = today();
  calMonth = FirstOfMonth(t);
  day = t;
}

}  // namespace app
