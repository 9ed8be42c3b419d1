// Actions of the day page: opening it, choosing its notes, scrolling.

#include <algorithm>

#include "app/app.h"
#include "app/names.h"

namespace app {

void App::OnPage(int) {
  scr = screenPage;
  pageView_.pageMeet = false;
  calMonth = FirstOfMonth(day);
}

void App::OnPageDay(int) { pageView_.pageMeet = false; }

void App::OnPageMeet(int) { pageView_.pageMeet = true; }

// The page screen keeps the requested offset within the page when it draws.
void App::OnScrollDown(int) {
  PageState& p = pageView_;
  p.pageY = p.pageYShown + 0.6 * p.pageVis;
}

void App::OnScrollUp(int) {
  PageState& p = pageView_;
  p.pageY = std::max(0.0, p.pageYShown - 0.6 * p.pageVis);
}

}  // namespace app
