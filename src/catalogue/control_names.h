// The manager window's controls by the names the flows address them with (the Qt window
// gives its widgets the same object names). A flow names a control only through these, and
// the views of the tests and the CLI check every name they are given, so a misspelt name
// fails a test instead of being ignored.
#pragma once

#include <string_view>

namespace dv::catalogue::ui {

inline constexpr char ListView_Partitions[] = "ListView_Partitions";
inline constexpr char Label_PartSize[] = "Label_PartSize";
inline constexpr char Panel_BTN[] = "Panel_BTN";
inline constexpr char Panel_Editor[] = "Panel_Editor";
inline constexpr char Panel_Progress[] = "Panel_Progress";
inline constexpr char BTN_Delete[] = "BTN_Delete";
inline constexpr char BTN_Load_CPM[] = "BTN_Load_CPM";
inline constexpr char BTN_Export_CPM[] = "BTN_Export_CPM";
inline constexpr char BTN_Load_ISO[] = "BTN_Load_ISO";
inline constexpr char BTN_Export_ISO[] = "BTN_Export_ISO";
inline constexpr char BTN_Load_DVM[] = "BTN_Load_DVM";
inline constexpr char BTN_Export_DVM[] = "BTN_Export_DVM";
inline constexpr char BTN_Load_LSI[] = "BTN_Load_LSI";
inline constexpr char BTN_Export_LSI[] = "BTN_Export_LSI";
inline constexpr char BTN_EditTitle[] = "BTN_EditTitle";
inline constexpr char BTN_ImageInfo[] = "BTN_ImageInfo";
inline constexpr char BTN_Refresh[] = "BTN_Refresh";
inline constexpr char BTN_Close[] = "BTN_Close";
inline constexpr char BTN_Abort[] = "BTN_Abort";
inline constexpr char BACK_PAGE[] = "BACK_PAGE";
inline constexpr char PAGE_DOWN[] = "PAGE_DOWN";
inline constexpr char Search_Btn[] = "Search_Btn";
inline constexpr char goto_page[] = "goto_page";
inline constexpr char Label_page[] = "Label_page";
inline constexpr char Pages_number[] = "Pages_number";
inline constexpr char bar_title[] = "bar_title";
inline constexpr char bar_CGauge[] = "bar_CGauge";
inline constexpr char PercentBar_Progress[] = "PercentBar_Progress";
inline constexpr char PercentBar_Track[] = "PercentBar_Track";
inline constexpr char Label_Remain[] = "Label_Remain";
inline constexpr char Label_Tracks[] = "Label_Tracks";
inline constexpr char Animate_Copy[] = "Animate_Copy";
inline constexpr char StatusBar_File[] = "StatusBar_File";
inline constexpr char CheckBox_Verify[] = "CheckBox_Verify";
inline constexpr char Timer_Remain[] = "Timer_Remain";
inline constexpr char LsiSelectBox[] = "LsiSelectBox";
inline constexpr char LSIOKBtn[] = "LSIOKBtn";
inline constexpr char LSICancelBtn[] = "LSICancelBtn";
inline constexpr char LSIOKBtnDel[] = "LSIOKBtnDel";
inline constexpr char LSICancelBtnDel[] = "LSICancelBtnDel";
inline constexpr char OpenDialog_CPM[] = "OpenDialog_CPM";
inline constexpr char SaveDialog_CPM[] = "SaveDialog_CPM";
inline constexpr char OpenDialog_ISO[] = "OpenDialog_ISO";
inline constexpr char SaveDialog_ISO[] = "SaveDialog_ISO";
inline constexpr char OpenDialog_DVM[] = "OpenDialog_DVM";
inline constexpr char SaveDialog_DVM[] = "SaveDialog_DVM";
inline constexpr char OpenDialog_LSI[] = "OpenDialog_LSI";
inline constexpr char SaveDialog_LSI[] = "SaveDialog_LSI";
inline constexpr char Refresh_list[] = "Refresh_list";
inline constexpr char list_title[] = "list_title";
// The whole-disk backup and restore: their buttons, and the gauge and label counting images.
inline constexpr char BTN_Backup[] = "BTN_Backup";
inline constexpr char BTN_Restore[] = "BTN_Restore";
inline constexpr char PercentBar_Images[] = "PercentBar_Images";
inline constexpr char Label_Images[] = "Label_Images";

// The first list build also drives the main window's gauge (Refresh_list) and caption
// (list_title).
inline constexpr const char* kManagerControls[] = {
    ListView_Partitions, Label_PartSize, Panel_BTN,           Panel_Editor,     Panel_Progress,
    BTN_Delete,          BTN_Load_CPM,   BTN_Export_CPM,      BTN_Load_ISO,     BTN_Export_ISO,
    BTN_Load_DVM,        BTN_Export_DVM, BTN_Load_LSI,        BTN_Export_LSI,   BTN_EditTitle,
    BTN_ImageInfo,       BTN_Refresh,    BTN_Close,           BTN_Abort,        BACK_PAGE,
    PAGE_DOWN,           Search_Btn,     goto_page,           Label_page,       Pages_number,
    bar_title,           bar_CGauge,     PercentBar_Progress, PercentBar_Track, Label_Remain,
    Label_Tracks,        Animate_Copy,   StatusBar_File,      CheckBox_Verify,  Timer_Remain,
    LsiSelectBox,        LSIOKBtn,       LSICancelBtn,        LSIOKBtnDel,      LSICancelBtnDel,
    OpenDialog_CPM,      SaveDialog_CPM, OpenDialog_ISO,      SaveDialog_ISO,   OpenDialog_DVM,
    SaveDialog_DVM,      OpenDialog_LSI, SaveDialog_LSI,      Refresh_list,     list_title,
    BTN_Backup,          BTN_Restore,    PercentBar_Images,   Label_Images,
};

constexpr bool isManagerControl(std::string_view name) {
  for (const char* known : kManagerControls) {
    if (name == known) return true;
  }
  return false;
}

}  // namespace dv::catalogue::ui
