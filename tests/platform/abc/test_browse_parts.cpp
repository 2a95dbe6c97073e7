// The browse's helpers on their own: step managers (thumb <-> free key element), locators' takes,
// and the column auto-size of a list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/abc/autosizelistbox.h"
#include "platform/abc/locator.h"
#include "platform/abc/stepmanager.h"
#include "platform/rt/keys.h"
#include "platform/rt/window.h"

namespace {

using rt::Value;

TEST(BrowseStepManagers, NumbersSpreadEvenlyBetweenTheLimits) {
  abc::LongStepManager l;
  l.Init(abc::kStepRuntimeLimits);
  EXPECT_EQ(l.GetPercentile(Value::Number(5)), 0);  // no limits yet
  l.SetLimit(Value::Number(1), Value::Number(101));
  struct Case {
    double value;
    int percent;
  } cases[] = {{1, 0}, {51, 50}, {101, 100}, {-7, 0}, {500, 100}, {26, 25}};
  for (const Case& c : cases) EXPECT_EQ(l.GetPercentile(Value::Number(c.value)), c.percent) << c.value;
  EXPECT_EQ(l.GetValue(0).number, 1);
  EXPECT_EQ(l.GetValue(50).number, 51);
  EXPECT_EQ(l.GetValue(100).number, 101);
  EXPECT_EQ(l.GetValue(33).number, 34);  // whole numbers
  abc::RealStepManager r;
  r.Init(abc::kStepRuntimeLimits);
  r.SetLimit(Value::Number(10.5), Value::Number(0.5));  // limits in either order
  EXPECT_DOUBLE_EQ(r.GetValue(25).number, 3.0);
  EXPECT_EQ(r.GetPercentile(Value::Number(5.5)), 50);
  abc::LongStepManager one;
  one.SetLimit(Value::Number(7), Value::Number(7));  // a single record
  EXPECT_EQ(one.GetPercentile(Value::Number(7)), 0);
  EXPECT_EQ(one.GetValue(60).number, 7);
}

TEST(BrowseStepManagers, TextsMapInTheirOrderAfterTheSharedPrefix) {
  abc::TextStepManager t;
  t.Init(abc::kStepRuntimeLimits, abc::kStepUpperCase);
  t.SetLimit(Value::Text("GARCIA"), Value::Text("GOMEZ"));
  // The shared "G" does not count: A .. O spread over the thumb.
  EXPECT_EQ(t.GetPercentile(Value::Text("GARCIA")), 0);
  EXPECT_EQ(t.GetPercentile(Value::Text("GOMEZ")), 100);
  EXPECT_EQ(t.GetPercentile(Value::Text("ALVAREZ")), 0);
  EXPECT_EQ(t.GetPercentile(Value::Text("ZAPATA")), 100);
  const int h = t.GetPercentile(Value::Text("GHI"));
  const int m = t.GetPercentile(Value::Text("gmz"));  // case does not count
  EXPECT_LT(h, m);
  EXPECT_GT(h, 0);
  EXPECT_LT(m, 100);
  // Values come back in order, start with the prefix and land where they were asked for.
  std::string previous;
  for (int p = 0; p <= 100; p += 10) {
    const Value v = t.GetValue(p);
    ASSERT_TRUE(v.isText());
    EXPECT_EQ(v.text.substr(0, 1), "G") << p;
    EXPECT_LE(previous, v.text) << p;
    EXPECT_NEAR(t.GetPercentile(v), p, 1) << v.text;
    previous = v.text;
  }
  abc::TextStepManager d;
  d.Init(abc::kStepRuntimeLimits, abc::kStepDigits);
  d.SetLimit(Value::Text("100"), Value::Text("199"));
  EXPECT_NEAR(d.GetPercentile(Value::Text("150")), 50, 1);
  EXPECT_EQ(d.GetValue(50).text.substr(0, 2), "15");
  EXPECT_NEAR(d.GetPercentile(d.GetValue(50)), 50, 1);
}

TEST(BrowseLocatorTakes, KeysOnTheListBuildTheTextsOfLocatorsWithoutControl) {
  abc::FilterLocator f;
  f.Init(0, 3, true);
  EXPECT_EQ(f.TakeKey('A'), abc::Locator::Action::Filter);
  EXPECT_EQ(f.TakeKey(rt::key::WithShift('B')), abc::Locator::Action::Filter);
  EXPECT_EQ(f.TakeKey('7'), abc::Locator::Action::Filter);
  EXPECT_EQ(f.text(), "aB7");
  EXPECT_EQ(f.TakeKey(rt::key::kF1), abc::Locator::Action::None);
  EXPECT_EQ(f.TakeKey(rt::key::kBackspace), abc::Locator::Action::Filter);
  EXPECT_EQ(f.text(), "aB");
  for (int i = 0; i < 60; ++i) f.TakeKey('X');
  EXPECT_EQ(f.text().size(), abc::FilterLocator::kMaxFilter);
  abc::FilterLocator withEntry;
  withEntry.Init(5, 3, true);
  EXPECT_EQ(withEntry.TakeKey('A'), abc::Locator::Action::None);  // its entry takes the typing
  EXPECT_EQ(withEntry.TakeAccepted(Value::Text("ab  ")), abc::Locator::Action::Filter);
  EXPECT_EQ(withEntry.text(), "ab");
  EXPECT_EQ(withEntry.TakeAccepted(Value::Text("ab")), abc::Locator::Action::None);  // no change
}

TEST(BrowseLocatorTakes, FilterChecksBeginWithOrContainAndStopPastTheBlock) {
  using T = abc::Locator::Test;
  abc::FilterLocator begins;
  begins.Init(0, 1, true);
  begins.TakeAccepted(Value::Text("ab"));
  abc::FilterLocator contains;
  contains.Init(0, 1, true);
  contains.FLOATRIGHT = true;
  contains.TakeAccepted(Value::Text("ab"));
  abc::FilterLocator exact;
  exact.Init(0, 1, false);
  exact.TakeAccepted(Value::Text("ab"));
  struct Case {
    const abc::FilterLocator* locator;
    Value value;
    bool textOrder;
    T expected;
  } cases[] = {
      {&begins, Value::Text("ABC"), true, T::Take},
      {&begins, Value::Text("XABC"), true, T::Stop},
      {&begins, Value::Text("XABC"), false, T::Skip},
      {&begins, Value::Number(12), true, T::Skip},
      {&contains, Value::Text("XABC"), true, T::Take},
      {&contains, Value::Text("XYZ"), true, T::Skip},
      {&exact, Value::Text("ABC"), true, T::Skip},  // case counts, but the block goes on
      {&exact, Value::Text("abc"), true, T::Take},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.locator->Check(c.value, c.textOrder), c.expected) << (c.value.isText() ? c.value.text : "number");
  abc::FilterLocator blank;
  blank.Init(0, 1, true);
  blank.TakeAccepted(Value::Text("a"));
  blank.TakeKey(rt::key::kSpace);  // "a ": a record "A" is "A" blank-padded
  EXPECT_EQ(blank.Check(Value::Text("A"), true), T::Take);
  EXPECT_EQ(blank.Prefix(true).value_or("-"), "a ");
  EXPECT_FALSE(contains.Prefix(true).has_value());
}

class AutoSize : public ::testing::Test {
 protected:
  AutoSize() : w_(rt::WindowKind::Dialog, "autosize", "Columnas") {
    list_ = w_.List("?List");
    w_.Ref(list_).Column(rt::ListColumn{"Troquel", "@n13", 10});
    w_.Ref(list_).Column(rt::ListColumn{"&Nombre", "@s20", 200});
    rt::ListColumn fixed{"Fijo", "@s2", 30};
    fixed.resizable = false;
    w_.Ref(list_).Column(fixed);
    other_ = w_.List("?Other");
    w_.SetRows(list_, {rt::ListRow{{"1234567890123", "Ñandú", "xx"}}, rt::ListRow{{"12", "Aspirina", "y"}}});
    size_.Init(w_);
    size_.AddList(list_);
  }
  rt::Event DividerClick(int list, int column) {
    rt::Event e = rt::Event::Alert(list, rt::key::kMouseLeftDouble);
    e.value = column;
    return e;
  }
  int Width(int column) const { return w_.Control(list_).columns[static_cast<std::size_t>(column - 1)].width; }

  rt::Window w_;
  int list_ = 0;
  int other_ = 0;
  abc::AutoSizeListBox size_;
};

TEST_F(AutoSize, ADividerDoubleClickFitsThatColumnToItsLongestText) {
  const int unit = abc::AutoSizeListBox::kUnitsPerCharacter;
  const int margin = abc::AutoSizeListBox::kMargin;
  EXPECT_TRUE(size_.OnEvent(DividerClick(list_, 1)));
  EXPECT_EQ(Width(1), 13 * unit + margin);  // the longest cell
  EXPECT_TRUE(size_.OnEvent(DividerClick(list_, 2)));
  EXPECT_EQ(Width(2), 8 * unit + margin);   // "Aspirina"; the heading's '&' takes no room
  EXPECT_TRUE(size_.OnEvent(DividerClick(list_, 3)));
  EXPECT_EQ(Width(3), 30);                  // not resizable: kept
}

TEST_F(AutoSize, AnAddedListAlertsTheDoubleClickOnce) {
  // The screen reports a divider double click only where the list alerts the double click.
  EXPECT_TRUE(w_.Control(list_).alerts.Has(rt::key::kMouseLeftDouble));
  EXPECT_FALSE(w_.Control(other_).alerts.Has(rt::key::kMouseLeftDouble));
  // A list that alerts it already (a browse's change on double click) keeps its own slot only.
  w_.SetAlert(other_, 252, rt::key::kMouseLeftDouble);
  size_.AddList(other_);
  EXPECT_EQ(w_.Control(other_).alerts.Get(abc::AutoSizeListBox::kDoubleClickSlot), 0);
}

TEST_F(AutoSize, OtherEventsAreLeftAlone) {
  const std::vector<rt::Event> others = {
      DividerClick(list_, 0),                                      // a row: the browse's change
      DividerClick(list_, 4),                                      // no such column
      DividerClick(other_, 1),                                     // a list not added
      rt::Event::Alert(list_, rt::key::kMouseLeft),                // another key
      rt::Event::Field(rt::EventKind::Accepted, list_),
  };
  for (const rt::Event& e : others) EXPECT_FALSE(size_.OnEvent(e));
  EXPECT_EQ(Width(1), 10);
  size_.Kill();
  EXPECT_FALSE(size_.OnEvent(DividerClick(list_, 1)));
}

}  // namespace
