// The panel's texts: numbers in the general format with a number of
// significant digits and a minimum width, as its buttons and labels show them.
#include "panel_widgets.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using panel::Text;

TEST(PanelText, NumbersInTheGeneralFormat) {
  struct Case {
    Text text;
    const char* expected;
  };
  const Case cases[] = {
      {Text().add("Zoom: ").num(1.0), "Zoom: 1"},
      {Text().add("Zoom: ").num(2.5f), "Zoom: 2.5"},
      {Text().add("Window : ").num(70), "Window : 70"},
      {Text().add("Level : ").num(-450), "Level : -450"},
      // the cursor button: 5 significant digits in 8 columns
      {Text()
           .add(" xyz  : ")
           .num(-121.0938, 5, 8)
           .add(",")
           .num(0.0, 5, 8)
           .add(",")
           .num(105.52, 5, 8),
       " xyz  :  -121.09,       0,  105.52"},
      // a KNN label: 3 significant digits in 6 columns
      {Text().add(" WEIGHT_THRESHOLD : ").num(0.245, 3, 6), " WEIGHT_THRESHOLD :  0.245"},
      {Text().add("noise factor: ").num(-7.6299, 3, 6), "noise factor:  -7.63"},
      {Text().add("kernel size: ").num(3, 6), "kernel size:      3"},
      {Text().add(" image Number: ").num(2, 5), " image Number:     2"},
      {Text().add(" mean: ").num(892.375, 6, 5), " mean: 892.375"},
      {Text().add(" STD: ").num(1e7, 6, 5), " STD: 1e+07"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(c.text.c_str(), c.expected);
}

// A text longer than the buffer is cut, never overrun.
TEST(PanelText, LongTextsAreCut) {
  Text text;
  const std::string piece(100, 'a');
  for (int i = 0; i < 5; ++i)
    text.add(piece.c_str()).num(12345);
  EXPECT_EQ(std::string(text.c_str()).size(), 255u);
  EXPECT_EQ(std::string(text.c_str()).substr(0, 100), piece);
}

} // namespace
