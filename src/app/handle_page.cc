// Actions of the day page: opening it, choosing its notes, scrolling.

#include <algorithm>

#include "app/app.h"
#include "app/names.h"

namespace app {

void App::onPage(int) {
  scr = screenPage;
  pageView.pageMeet = false;
  calMonth = FirstOfMonth(day);
}

void App::onPageDay(int) { pageView.pageMeet = false; }

void App::onPageMeet(int) { pageView.pageMeet = true; }

// The page screen keeps the requested offset within the page when it draws.
void App::onScrollDown(int) {
  PageState& p = pageView;
  p.pageY = p.pageYShown + 0.6 * p.pageVis;
}

void App::onScrollUp(int) {
  PageState& p = pageView;
  p.pageY = std::max(0.0, p.pageYShown - 0.6 * p.pageVis);
}

}  // namespace app
