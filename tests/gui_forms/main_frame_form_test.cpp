// The main window's form: controls, tools, columns, menus and how the
// layout behaves when the window is resized.
#include <gtest/gtest.h>
#include <wx/settings.h>
#include <wx/stockitem.h>
#include <wx/uiaction.h>

#include <memory>
#include <vector>

#include "forms_support.h"
#include "generated_gui.h"

namespace {

// Opens the form's members to the tests.
class MainFrameProbe : public MainFrameFb {
 public:
  // The arguments the program's main window passes.
  MainFrameProbe()
      : MainFrameFb(nullptr, wxID_ANY, "TamorDDS Velmora", wxDefaultPosition, wxSize(611, 320),
                    wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL) {}
  using MainFrameFb::add_tool;
  using MainFrameFb::data_view;
  using MainFrameFb::destination_column;
  using MainFrameFb::file_menu;
  using MainFrameFb::help_menu;
  using MainFrameFb::kind_column;
  using MainFrameFb::menu_bar;
  using MainFrameFb::open_tool;
  using MainFrameFb::remove_tool;
  using MainFrameFb::save_tool;
  using MainFrameFb::source_column;
  using MainFrameFb::start_button;
  using MainFrameFb::status_bar;
  using MainFrameFb::stop_button;
  using MainFrameFb::tool_bar;
  using MainFrameFb::topic_column;
  using MainFrameFb::type_column;
};

// Deleter for the fixture's frame. Destroy is the toolkit's way to remove a top-level window and
// may only queue the deletion until idle time, which is why TearDown pumps events after the reset.
struct FrameCloser {
  void operator()(wxFrame* frame) const { frame->Destroy(); }
};

class MainFrameFormTest : public testing::Test {
 protected:
  // Each test gets a freshly built frame, so no test sees changes another test made.
  void SetUp() override { frame.reset(new MainFrameProbe); }
  void TearDown() override {
    // Runs FrameCloser, then lets any queued destruction finish before the next test builds its
    // own frame.
    frame.reset();
    PumpEvents(50);
  }
  std::unique_ptr<MainFrameProbe, FrameCloser> frame;
};

TEST_F(MainFrameFormTest, FrameKeepsTheArgumentsAndTheSystemBackground) {
  EXPECT_EQ(frame->GetTitle(), "TamorDDS Velmora");
  EXPECT_EQ(frame->GetSize(), wxSize(611, 320));
  EXPECT_EQ(frame->GetName(), "frame");
  EXPECT_TRUE(frame->HasFlag(wxTAB_TRAVERSAL));
  // The background must equal the system's window colour as read at test time.
  EXPECT_EQ(frame->GetBackgroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
  EXPECT_EQ(frame->GetMinSize(), wxDefaultSize);
  EXPECT_EQ(frame->GetMaxSize(), wxDefaultSize);
}

TEST_F(MainFrameFormTest, ToolBarIsAChildInTheSizerWithFourTools) {
  ASSERT_NE(frame->tool_bar, nullptr);
  EXPECT_EQ(frame->tool_bar->GetParent(), frame.get());
  // The tool bar is a plain child placed as the sizer's first item, so the frame reports no
  // attached tool bar. The sizer test checks that placement.
  EXPECT_EQ(frame->GetToolBar(), nullptr) << "the tool bar must not be the frame's own";
  EXPECT_EQ(frame->tool_bar->GetName(), "toolbar");
  EXPECT_TRUE(frame->tool_bar->HasFlag(wxTB_HORIZONTAL));
  ASSERT_EQ(frame->tool_bar->GetToolsCount(), 4u);

  struct ToolCase {
    wxToolBarToolBase* member;
    int id;
    const char* label;
    const char* help;
  };
  // Listed in tool-bar order; row i of this table is checked against the tool at position i.
  const std::vector<ToolCase> cases = {
      {frame->open_tool, wxID_OPEN, "Open", "Open a yaml file"},
      {frame->save_tool, wxID_SAVE, "Save", "Save yaml file"},
      {frame->add_tool, wxID_ADD, "Add new rule", "Add new rule"},
      {frame->remove_tool, wxID_REMOVE, "Remove", "Remove current selected rules"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    const ToolCase& c = cases[i];
    ASSERT_NE(c.member, nullptr);
    EXPECT_EQ(frame->tool_bar->GetToolByPos(static_cast<int>(i)), c.member);
    EXPECT_EQ(c.member->GetId(), c.id);
    EXPECT_EQ(c.member->GetLabel(), c.label);
    EXPECT_EQ(c.member->GetShortHelp(), c.help);
    EXPECT_EQ(c.member->GetLongHelp(), c.help);
    EXPECT_EQ(c.member->GetKind(), wxITEM_NORMAL);
    EXPECT_TRUE(c.member->GetNormalBitmap().IsOk());
    EXPECT_EQ(c.member->GetClientData(), nullptr);
  }
}

TEST_F(MainFrameFormTest, DataViewHasFiveInertResizableColumns) {
  wxDataViewCtrl* view = frame->data_view;
  ASSERT_NE(view, nullptr);
  // Fixed ids the tests rely on: 1000 here, 1001 and 1002 for the buttons, 1003 for the Import
  // menu item.
  EXPECT_EQ(view->GetId(), 1000);
  EXPECT_EQ(view->GetName(), "dataviewCtrl");
  EXPECT_TRUE(view->HasFlag(wxDV_MULTIPLE));
  EXPECT_EQ(view->GetModel(), nullptr) << "the form attaches no model";
  ASSERT_EQ(view->GetColumnCount(), 5u);

  struct ColumnCase {
    wxDataViewColumn* member;
    const char* title;
  };
  const std::vector<ColumnCase> cases = {
      {frame->kind_column, "Kind"},
      {frame->topic_column, "Topic"},
      {frame->type_column, "Type"},
      {frame->source_column, "Source/Reverse Proxy"},
      {frame->destination_column, "Destination/Service"},
  };
  for (unsigned i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].title);
    wxDataViewColumn* column = cases[i].member;
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(view->GetColumn(i), column);
    EXPECT_EQ(column->GetTitle(), cases[i].title);
    // Column i reads model column i, so this table's order is also the model's column order.
    EXPECT_EQ(column->GetModelColumn(), i);
    EXPECT_TRUE(column->IsResizeable());
    EXPECT_FALSE(column->IsSortable());
    EXPECT_FALSE(column->IsReorderable());
    // Inert string renderers: cells show text but cannot be edited or activated.
    EXPECT_EQ(column->GetRenderer()->GetMode(), wxDATAVIEW_CELL_INERT);
    EXPECT_EQ(column->GetRenderer()->GetVariantType(), "string");
  }
}

TEST_F(MainFrameFormTest, ButtonsAndStatusBar) {
  ASSERT_NE(frame->start_button, nullptr);
  ASSERT_NE(frame->stop_button, nullptr);
  EXPECT_EQ(frame->start_button->GetId(), 1001);
  EXPECT_EQ(frame->start_button->GetLabel(), "Start");
  EXPECT_EQ(frame->stop_button->GetId(), 1002);
  EXPECT_EQ(frame->stop_button->GetLabel(), "Stop");
  EXPECT_TRUE(frame->start_button->IsEnabled());
  EXPECT_TRUE(frame->stop_button->IsEnabled());

  ASSERT_NE(frame->status_bar, nullptr);
  EXPECT_EQ(frame->GetStatusBar(), frame->status_bar);
  EXPECT_EQ(frame->status_bar->GetFieldsCount(), 1);
  EXPECT_EQ(frame->status_bar->GetName(), "status_line");
  // Only these status-bar style bits are compared. The mask drops every other window style bit, so
  // of these five exactly the size grip must be set.
  const long stb_styles = wxSTB_SIZEGRIP | wxSTB_SHOW_TIPS | wxSTB_ELLIPSIZE_START |
                          wxSTB_ELLIPSIZE_MIDDLE | wxSTB_ELLIPSIZE_END;
  EXPECT_EQ(frame->status_bar->GetWindowStyleFlag() & stb_styles, wxSTB_SIZEGRIP);
  EXPECT_EQ(frame->status_bar->GetStatusText(), "");
}

TEST_F(MainFrameFormTest, MenusCarryTheirLabelsAndAccelerators) {
  ASSERT_NE(frame->menu_bar, nullptr);
  EXPECT_EQ(frame->GetMenuBar(), frame->menu_bar);
  ASSERT_EQ(frame->menu_bar->GetMenuCount(), 2u);
  EXPECT_EQ(frame->menu_bar->GetMenu(0), frame->file_menu);
  EXPECT_EQ(frame->menu_bar->GetMenu(1), frame->help_menu);
  EXPECT_EQ(frame->menu_bar->GetMenuLabel(0), "&File");
  EXPECT_EQ(frame->menu_bar->GetMenuLabel(1), "Help");

  struct ItemCase {
    int id;
    const char* label;  // as written, with the accelerator after a tab
    int accel_flags;    // 0 with key 0: no accelerator
    int accel_key;
  };
  // In menu order. The separator row has no label or accelerator; only its id and kind are
  // checked.
  const std::vector<ItemCase> file_items = {
      {wxID_OPEN, "&Open\tCTRL+O", wxACCEL_CTRL, 'O'},
      {wxID_SAVE, "Save\tCTRL+S", wxACCEL_CTRL, 'S'},
      {wxID_SAVEAS, "Save as\tCTRL+SHIFT+S", wxACCEL_CTRL | wxACCEL_SHIFT, 'S'},
      {1003, "&Import\tCTRL+I", wxACCEL_CTRL, 'I'},
      {wxID_SEPARATOR, "", 0, 0},
      {wxID_EXIT, "Exit\tALT-F4", wxACCEL_ALT, WXK_F4},
  };
  const wxMenuItemList& items = frame->file_menu->GetMenuItems();
  ASSERT_EQ(items.size(), file_items.size());
  // i walks file_items alongside the list; the size assertion above keeps it in range.
  size_t i = 0;
  for (wxMenuItem* item : items) {
    const ItemCase& c = file_items[i++];
    SCOPED_TRACE(c.label);
    EXPECT_EQ(item->GetId(), c.id);
    if (c.id == wxID_SEPARATOR) {
      EXPECT_TRUE(item->IsSeparator());
      continue;
    }
    EXPECT_EQ(item->GetKind(), wxITEM_NORMAL);
    EXPECT_EQ(item->GetItemLabel(), c.label);
    // No help text of the form's own: a stock item shows the toolkit's.
    EXPECT_EQ(item->GetHelp(), wxIsStockID(c.id) ? wxGetStockHelpString(c.id) : "");
    // GetAccel hands back a new entry owned by the caller, so unique_ptr deletes it. Null means
    // the label yielded no accelerator.
    std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
    ASSERT_NE(accel, nullptr);
    EXPECT_EQ(accel->GetFlags(), c.accel_flags);
    // For Save as, the text after the tab must parse to Ctrl plus Shift with key 'S'. For Exit,
    // ALT-F4 must give wxACCEL_ALT with WXK_F4.
    EXPECT_EQ(accel->GetKeyCode(), c.accel_key);
  }

  ASSERT_EQ(frame->help_menu->GetMenuItemCount(), 1u);
  wxMenuItem* about = frame->help_menu->FindItemByPosition(0);
  EXPECT_EQ(about->GetId(), wxID_ABOUT);
  EXPECT_EQ(about->GetItemLabel(), "About");
  EXPECT_EQ(about->GetHelp(), wxGetStockHelpString(wxID_ABOUT));
  // About has no accelerator, so GetAccel must return null; the wrapper would still free an entry
  // if one came back.
  EXPECT_EQ(std::unique_ptr<wxAcceleratorEntry>(about->GetAccel()), nullptr);
}

// Open and Save are each reachable from a tool and from the menu with one
// and the same command; Save as and Import have no tool.
TEST_F(MainFrameFormTest, ToolsAndMenuItemsShareTheirCommands) {
  for (int id : {int(wxID_OPEN), int(wxID_SAVE)}) {
    EXPECT_NE(frame->tool_bar->FindById(id), nullptr) << id;
    EXPECT_NE(frame->menu_bar->FindItem(id), nullptr) << id;
  }
  // Plain int, so the enum value and the literal 1003 fit one initializer list.
  for (int id : {int(wxID_SAVEAS), 1003}) {
    EXPECT_EQ(frame->tool_bar->FindById(id), nullptr) << id;
    EXPECT_NE(frame->menu_bar->FindItem(id), nullptr) << id;
  }
}

TEST_F(MainFrameFormTest, SizerItemsHaveTheirProportionsFlagsAndBorders) {
  wxSizer* outer = frame->GetSizer();
  ASSERT_NE(outer, nullptr);
  // wxDynamicCast yields null for a sizer that is not a wxBoxSizer.
  ASSERT_EQ(wxDynamicCast(outer, wxBoxSizer)->GetOrientation(), wxVERTICAL);
  ASSERT_EQ(outer->GetItemCount(), 3u);
  // The third item is a nested sizer holding the button row, not a window.
  wxSizer* row = outer->GetItem(2)->GetSizer();
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(wxDynamicCast(row, wxBoxSizer)->GetOrientation(), wxHORIZONTAL);
  ASSERT_EQ(row->GetItemCount(), 3u);

  struct ItemCase {
    const char* what;
    wxSizerItem* item;
    int proportion;
    int flags;
  };
  // Outer items first, then the row's. size_t(0) is needed because a bare 0 is ambiguous between
  // the index overload and the window and sizer pointer overloads of GetItem.
  const std::vector<ItemCase> cases = {
      {"tool bar", outer->GetItem(size_t(0)), 0, wxEXPAND},
      {"data view", outer->GetItem(1), 1, wxEXPAND | wxALL},
      {"button row", outer->GetItem(2), 0, wxEXPAND},
      {"spacer", row->GetItem(size_t(0)), 1, wxEXPAND},
      {"start", row->GetItem(1), 0, wxALL},
      {"stop", row->GetItem(2), 0, wxALL},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.item->GetProportion(), c.proportion);
    EXPECT_EQ(c.item->GetFlag(), c.flags);
    // Every item carries border 5, even the tool bar and spacer, whose flags name no side. For
    // them the border has no effect, which the layout test relies on when it expects tools.x to be
    // 0.
    EXPECT_EQ(c.item->GetBorder(), 5);
  }
  EXPECT_EQ(outer->GetItem(size_t(0))->GetWindow(), frame->tool_bar);
  EXPECT_EQ(outer->GetItem(1)->GetWindow(), frame->data_view);
  EXPECT_TRUE(row->GetItem(size_t(0))->IsSpacer());
  // A zero-sized spacer with proportion 1 takes all spare width, which pushes Start and Stop to
  // the right edge.
  EXPECT_EQ(row->GetItem(size_t(0))->GetMinSize(), wxSize(0, 0));
  EXPECT_EQ(row->GetItem(1)->GetWindow(), frame->start_button);
  EXPECT_EQ(row->GetItem(2)->GetWindow(), frame->stop_button);
}

TEST_F(MainFrameFormTest, OnlyTheListGrowsInHeightAndTheButtonsStayRight) {
  // Geometry is only real once the window is mapped and laid out.
  ShowAndSettle(frame.get());
  const wxRect screen = wxGetClientDisplayRect();
  const wxRect placed = frame->GetScreenRect();
  // Within 8 pixels of the centre of the usable display area, to allow for rounding and
  // decorations.
  EXPECT_NEAR(placed.x + placed.width / 2, screen.x + screen.width / 2, 8) << "centred";
  EXPECT_NEAR(placed.y + placed.height / 2, screen.y + screen.height / 2, 8) << "centred";

  struct Geometry {
    wxSize client;
    wxRect tools, list, start, stop;
  };
  // Captures by reference, so each call reads the frame's current layout.
  auto measure = [&] {
    return Geometry{frame->GetClientSize(), frame->tool_bar->GetRect(),
                    frame->data_view->GetRect(), frame->start_button->GetRect(),
                    frame->stop_button->GetRect()};
  };
  const Geometry small = measure();
  ResizeAndSettle(frame.get(), wxSize(900, 600));
  const Geometry large = measure();
  ASSERT_GT(large.client.y, small.client.y);
  ASSERT_GT(large.client.x, small.client.x);
  SaveScreenshot(frame.get(), "main-frame-form");

  // Only the outer size changed, from 611x320 to 900x600; the list must take all of this added
  // client height.
  const int extra_height = large.client.y - small.client.y;
  for (const Geometry* g : {&small, &large}) {
    SCOPED_TRACE(g == &small ? "611x320" : "900x600");
    // Tool bar: full width, no border.
    EXPECT_EQ(g->tools.x, 0);
    EXPECT_EQ(g->tools.width, g->client.x);
    // List: 5 pixels on every side.
    EXPECT_EQ(g->list.x, 5);
    EXPECT_EQ(g->list.width, g->client.x - 10);
    // GetBottom is the last row inside the rect, so +1 is the first row below it. For example, a
    // tool bar at y 0 with height 30 has bottom 29, and the list must start at 35 after its
    // 5-pixel border.
    EXPECT_EQ(g->list.y, g->tools.GetBottom() + 1 + 5);
    // Stop at the right end, Start just left of it, 5 pixels on each side.
    EXPECT_EQ(g->stop.GetRight() + 1 + 5, g->client.x);
    // Start's right border and Stop's left border both lie between them, hence 5 + 5.
    EXPECT_EQ(g->start.GetRight() + 1 + 5 + 5, g->stop.x);
    EXPECT_EQ(g->stop.GetBottom() + 1 + 5, g->client.y);
  }
  EXPECT_EQ(large.tools.height, small.tools.height);
  EXPECT_EQ(large.start.height, small.start.height);
  EXPECT_EQ(large.stop.GetSize(), small.stop.GetSize());
  // Worked case: if the client grew by 280 pixels, the list must be exactly 280 taller while the
  // tool bar and buttons keep their heights.
  EXPECT_EQ(large.list.height, small.list.height + extra_height);
}

// The accelerators are live: pressing them on the shown window sends the
// commands of their menu items.
TEST_F(MainFrameFormTest, AcceleratorsSendTheirCommands) {
  std::vector<int> received;
  // Collects every menu command id the frame receives, in arrival order.
  frame->Bind(wxEVT_MENU, [&](wxCommandEvent& event) { received.push_back(event.GetId()); });
  ShowAndSettle(frame.get());
  // Puts keyboard focus inside the shown frame so the simulated keys are delivered to it.
  frame->data_view->SetFocus();
  PumpEvents(100);

  wxUIActionSimulator sim;
  struct KeyCase {
    int key;
    int modifiers;
    int id;
  };
  // Letters as typed, with modifiers; each expected id is that of the matching menu item.
  const std::vector<KeyCase> cases = {
      {'o', wxMOD_CONTROL, wxID_OPEN},
      {'s', wxMOD_CONTROL, wxID_SAVE},
      {'s', wxMOD_CONTROL | wxMOD_SHIFT, wxID_SAVEAS},
      {'i', wxMOD_CONTROL, 1003},
  };
  std::vector<int> expected;
  for (const KeyCase& c : cases) {
    sim.Char(c.key, c.modifiers);
    // Each key gets time to be handled before the next one, which keeps the arrival order.
    PumpEvents(150);
    expected.push_back(c.id);
  }
  // Compares order and count, so a missed, doubled or misrouted accelerator fails.
  EXPECT_EQ(received, expected);
}

}  // namespace
