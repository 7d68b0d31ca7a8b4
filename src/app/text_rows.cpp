// The numbered texts in English, Traditional Chinese and Japanese, UTF-8. Rows stay in
// ascending order of id with the -1 fallback last: the lookup is a binary search.
#include <array>

#include "app/text_rows.h"

namespace dv::app {
namespace {

// clang-format off
constexpr std::array<TextRow, kTextRowCount> kTextRows = {{
    {1, {"Error", "錯誤", "エラー"}},
    {2, {"Stop", "停止", "ストップ"}},
    {3, {"Information", "訊息", "メッセージ"}},
    {4, {"Question", "詢問", "質問"}},
    {5, {"Exclamation", "要求", "要求"}},
    {6, {"System error !\n\nASPI driver initial fail or can't find any CDR(W) devices !\n\nProgram abort !", "系統錯誤！\n\nASPI 驅動程式啟動失敗或找不到任何燒錄器裝置！\n\n程式停止執行！", "システムエラー！\n\nASPI 起動エラーまたはCD-R/RWドライブが見つかりません！\n\n作業中止！"}},
    {101, {"Host Card", "介面卡", "ホスト カード"}},
    {102, {"Target Device", "裝置", "書き込みディバイス"}},
    {103, {"E&xit", "[&X]離開", "[&X]終了"}},
    {104, {"&Manage Images", "[&I]映像管理員", "[&I]イメージ管理者"}},
    {105, {"Manage Images", "映像管理員", "イメージ管理者"}},
    {106, {"&Refresh", "[&R]重新整理", "[&R]更新"}},
    {107, {"&Delete Image", "[&D]刪除映像檔", "[&D]イメージを削除します"}},
    {108, {"&Close", "[&C]關閉", "[&C]クロ－ズ"}},
    {109, {"Load From .C&PM file", "[&P]輸出 .CPM 檔案到拷貝機", "[&P]CPM ファイルを書き込む"}},
    {110, {"&Export .CPM file", "[&E]輸入 .CPM 檔案到ＰＣ", "[&E]CPM ファイルを書き出す"}},
    {111, {"Index", "分割區", "番号"}},
    {112, {"Used Status", "使用狀態", "使用状況"}},
    {113, {"Size", "大小", "容量"}},
    {114, {"Used", "使用中", "使用中"}},
    {115, {"The image hard disk in copier is not initialized !", "拷貝機內的映像檔磁碟機尚未初始化！", "内蔵のハードディスクは初期化ではありません!"}},
    {116, {"Do you want to delete the image of this partition ?", "請問您確定要刪除此分割區內的映像檔？", "このパーディションの資料を削除してもよろしいですか?"}},
    {117, {"This partition has been used !\n\nDo you want to replace it ?", "此分割區內已存在映像檔！\n\n請問您要置換它嗎？", "このパーディションは既に資料が存在するから!\n\n新しいのを上書きしてもよろしいですか?"}},
    {118, {"Import file successfully !", "輸出映像檔完成！", "イメージファイル製作完成!"}},
    {119, {"Can't read", "無法讀取", "読み取り出来ません"}},
    {120, {"Process abort !", "作業取消！", "ジョブがキャンセルされます!"}},
    {121, {"Process has been aborted !", "作業已被取消！", "ジョブがもうキャンセルされました!"}},
    {122, {"Export file successfully !", "輸入映像檔完成！", "イメージファイルを書き出し完成!"}},
    {123, {"Can't write", "無法寫入", "書き込み出来ません"}},
    {124, {"[Sessions Information]", "[節區資訊 (Session)]", "[セッション情報]"}},
    {125, {"\n  Session %02d : Track %02d - %02d  Lead Out : %06ld", "\n  節區 %02d : 碟軌 %02d - %02d  引出位址 : %06ld", "\n　セッション %02d： トラック %02d - %02d リードアウト： %06ld"}},
    {126, {"[Track Information]", "[碟軌資訊 (Track)]", "[トラック情報]"}},
    {127, {"\n  Track %02d : Start = %06ld  Length = %06ld  ", "\n  碟軌 %02d : 開始 = %06ld  長度 = %06ld  ", "\n トラック %02d： スタート = %06ld 長さ = %06ld "}},
    {128, {"(Audio)", "(Audio)", "(オーディオ)"}},
    {129, {"(Data)", "(Data)", "(データ)"}},
    {130, {"(CDXA)", "(CDXA)", "(CDXA)"}},
    {131, {"(UnKnown)", "(未知)", "(不明)"}},
    {132, {"cpm File (*.cpm)|*.cpm", "cpm 檔案 (*.cpm)|*.cpm", "cpm ファイル(*.cpm)|*.cpm"}},
    {133, {"Do you really want to abort this job ?", "請問您確定要取消此次作業嗎？", "作業を中止しますか？"}},
    {134, {"Load From .I&SO file", "[&S]輸出 .ISO 檔案到拷貝機", "[&S]ISO ファイルを書き込む"}},
    {135, {"iso File (*.iso)|*.iso", "iso 檔案 (*.iso)|*.iso", "iso ファイル(*.iso)|*.iso"}},
    {136, {"This file can not be used !\n\nPlease re-select file !", "此 Image 檔案無法使用！\n\n請再選擇另個檔案！", "このファイルは使えません！\n\n改めてファイルを選択してください！"}},
    {137, {"&Image Information", "[&I]映像檔資訊", "[&I]イメージファイル資料"}},
    {138, {"Edit &title", "[&T]編輯標題", "[&T]タイトル編集"}},
    {139, {"TITLE", "標題１", "タイトル１"}},
    {140, {"Subtitle 1", "標題２", "タイトル２"}},
    {141, {"Subtitle 2", "標題３", "タイトル３"}},
    {142, {"Comment", "說明　", "詳細"}},
    {143, {"&OK", "[&O]確定", "&OK"}},
    {144, {"&Cancel", "[&C]取消", "[&C]キャンセル"}},
    {145, {"Image Information", "映像檔資訊", "イメージファイル資料"}},
    {146, {"Capacity", "容量", "容量"}},
    {147, {"Unknown", "未知", "未知"}},
    {148, {"Model", "型號", "モデル"}},
    {149, {"&Verify data", "[&V]驗證資料", "&Verify data"}},
    {150, {"dvm File (*.dvm)|*.dvm", "dvm 檔案 (*.dvm)|*.dvm", "dvm ファイル(*.dvm)|*.dvm"}},
    {151, {"Load From .D&VM file", "[&V]輸出 .DVM 檔案到拷貝機", "[&V]DVM ファイルを書き込む"}},
    {152, {"&Export .DVM file", "[&E]輸入 .DVM 檔案到ＰＣ", "[&E]DVM ファイルを書き出す"}},
    {153, {"This partition is too small to load !\n\nPlease select another partition !", "此分割區的空間太小！\n\n請選擇其他的分割區！", "This partition is too small to load !\n\nPlease select another partition !"}},
    {154, {"No Duplicators connect to PC, or HD has not been formatted correctly !\n\nPlease check it !", "拷貝機未連接，或硬碟尚未初始化！\n\n請檢查！", "No Duplicators connect to PC, or HD has not been formatted correctly !\n\nPlease check it !"}},
    {155, {"Load From .&LSI file", "[&L]輸出 .LSI 檔案到拷貝機", "Load From .&LSI file"}},
    {156, {"&Export .LSI file", "[&E]輸入 .LSI 檔案到ＰＣ", "&Export .LSI file"}},
    {157, {"Remain:%02d:%02d:%02d", "剩下 %02d:%02d:%02d", "残り:%02d:%02d:%02d"}},
    {158, {"Not enough partition to write image file!", "沒有足夠的Partition空間寫入映像檔!!", "Not enough partition to write image file!"}},
    {159, {"Load disk localation is not correct!!", "載入磁碟位置不正確！", "Load disk localation is not correct!!"}},
    {201, {"Tracks", "碟軌", "トラック"}},
    {202, {"&Abort", "[&A]放棄", "[&A]中止"}},
    {203, {"Load HDD LBA Address", "目前載入磁碟位置", "Load HDD LBA Address"}},
    {204, {"Load HDD Partition No.", "目前載入分割區編號", "Load HDD Partition No."}},
    {301, {"LSI file information", "LSI檔案訊息", "LSI file information"}},
    {302, {"The disc space not enough!", "磁區空間不足!", "The disc space not enough!"}},
    {303, {"Read disc head data error!", "讀取檔頭錯誤!", "Read disc head data error!"}},
    {304, {"Out of range, Maximize file of the 31!", "放入檔案過多!(檔案最多31個)", "Out of range, Maximize file of the 31!"}},
    {305, {"This is not LSI type!", "不是LSI型態檔案!", "This is not LSI type!"}},
    {306, {"Select one file item, Please", "請選擇一個檔案", "Select one file item, Please"}},
    {307, {"Delete file OK", "刪除檔案完成", "Delete file OK"}},
    {308, {"BACK", "上一頁", "BACK"}},
    {309, {"DOWN", "下一頁", "DOWN"}},
    {310, {"Go", "找", "Go"}},
    {311, {"Page:", "頁：", "Page:"}},
    {312, {"Can't load lsi file after empty partition!", "不能輸出LSI檔案到拷貝機!", "Can't load lsi file on discontinue lsi partition!"}},
    {313, {"Only last lsi partition can be deleted!", "請選擇最後的LSI磁區刪除!", "Only last lsi partition can be deleted!"}},
    {1101, {"Export .&ISO file", "[&I]輸入 .ISO 檔案到ＰＣ", "[&I]ISO ファイルを書き出す"}},
    {1102, {"Load HDD part.list", "載入硬碟分區資訊中", "Load HDD part.list"}},
    {1103, {"The rage space of HDD is full!!", "此範圍容量已滿!!", "The rage space of HDD is full!!"}},
    {1201, {"Back &up…", "[&U]備份…", "[&U]バックアップ…"}},
    {1202, {"&Restore…", "[&R]還原…", "[&R]復元…"}},
    {1203, {"Image", "映像檔", "イメージ"}},
    {1204, {"Backup complete!", "備份完成!", "バックアップが完了しました!"}},
    {1205, {"A file of the backup does not match its checksum, nothing was written:\n", "備份檔案與檢查碼不符，未寫入任何資料：\n", "バックアップのファイルがチェックサムと一致しません。何も書き込んでいません：\n"}},
    {1206, {"The backup folder has no readable manifest.json:\n", "備份資料夾中沒有可讀取的 manifest.json：\n", "バックアップ フォルダに読める manifest.json がありません：\n"}},
    {1207, {"Restore complete!", "還原完成!", "復元が完了しました!"}},
    {1208, {"Every image on the disk matches the backup!", "硬碟上的映像檔都與備份相符!", "ディスクのイメージはすべてバックアップと一致しました!"}},
    {1209, {"These images on the disk do not match the backup:\n", "硬碟上這些映像檔與備份不符：\n", "ディスクの次のイメージはバックアップと一致しません：\n"}},
    {1210, {"No free partition of this disk can take the image:\n", "此硬碟沒有可放入此映像檔的空白磁區：\n", "このディスクにはこのイメージが入る空きパーティションがありません：\n"}},
    {1211, {"Restore the backup onto this disk?\nImages are loaded into free partitions only.", "要將備份還原到此硬碟嗎？\n映像檔只會載入空白磁區。", "バックアップをこのディスクに復元しますか？\nイメージは空きパーティションにだけ書き込みます。"}},
    {1212, {"Can't write into the backup folder:\n", "無法寫入備份資料夾：\n", "バックアップ フォルダに書き込めません：\n"}},
    {1213, {"The titles or the header of these images could not be put back:\n", "無法還原這些映像檔的標題或檔頭：\n", "次のイメージのタイトルまたはヘッダーを元に戻せませんでした：\n"}},
    // discvault-cli check: the closing line of the audit.
    {2401, {"The copier disk is sound.", "拷貝機硬碟檢查完畢，沒有發現問題。", "コピー機のディスクに問題は見つかりませんでした。"}},
    {2402, {"%u problem(s) found on the copier disk; nothing was changed.", "拷貝機硬碟發現 %u 個問題；未做任何變更。", "コピー機のディスクに %u 件の問題が見つかりました。何も変更していません。"}},
    {kFallbackTextId, {"?????", "?????", "?????"}},
}};
// clang-format on

constexpr DeviceTypeRow kDeviceTypesEnglish[] = {
    {0, kAnyDeviceType, "Hard Disk"},
    {1, kAnyDeviceType, "Tape"},
    {2, kAnyDeviceType, "Printer"},
    {3, kAnyDeviceType, "Processor"},
    {4, 1, "CD-R"},
    {4, 2, "CD-RW"},
    {4, kAnyDeviceType, "CD-R"},
    {5, kAnyDeviceType, "CDROM"},
    {6, kAnyDeviceType, "Scanner"},
    {7, kAnyDeviceType, "Optical Disk"},
    {8, kAnyDeviceType, "Medium Changer"},
    {9, kAnyDeviceType, "Communication"},
    {kAnyDeviceType, kAnyDeviceType, "Unknown"},
};

// Same type and subtype order as the English table, one row each. Only the name column is
// translated.
constexpr DeviceTypeRow kDeviceTypesChinese[] = {
    {0, kAnyDeviceType, "硬碟"},
    {1, kAnyDeviceType, "磁帶"},
    {2, kAnyDeviceType, "印表機"},
    {3, kAnyDeviceType, "處理器"},
    {4, 1, "光碟燒錄器"},
    {4, 2, "可抹寫光碟機"},
    {4, kAnyDeviceType, "光碟燒錄器"},
    {5, kAnyDeviceType, "光碟機"},
    {6, kAnyDeviceType, "掃描器"},
    {7, kAnyDeviceType, "抽換式硬碟"},
    {8, kAnyDeviceType, "多片式光碟機"},
    {9, kAnyDeviceType, "通訊機"},
    {kAnyDeviceType, kAnyDeviceType, "未知"},
};

// Types 7 and 8 keep English names. The subtype rows for type 4 still come before its catch-all
// row.
constexpr DeviceTypeRow kDeviceTypesJapanese[] = {
    {0, kAnyDeviceType, "ディスク"},
    {1, kAnyDeviceType, "テープ"},
    {2, kAnyDeviceType, "プリンタ"},
    {3, kAnyDeviceType, "プロセッサ"},
    {4, 1, "CD-R"},
    {4, 2, "CD-RW"},
    {4, kAnyDeviceType, "CD-R"},
    {5, kAnyDeviceType, "CD-ROM"},
    {6, kAnyDeviceType, "スキャナ"},
    {7, kAnyDeviceType, "Optical Disk"},
    {8, kAnyDeviceType, "Medium Changer"},
    {9, kAnyDeviceType, "通信"},
    {kAnyDeviceType, kAnyDeviceType, "未知"},
};

}  // namespace

// The span points at a constexpr array with static storage, so it stays valid for the whole run.
std::span<const TextRow> textRows() {
  return kTextRows;
}

// Walks the rows up to the fallback row and returns the first id that is not above every earlier
// id. Otherwise it returns nullopt, which means findTextRow's binary search can rely on the order.
// For ids 1, 2, 5, 3 it returns 3. For 2, 2 it returns the second 2, since duplicates also break
// the search.
std::optional<int32_t> findOutOfOrderId(std::span<const TextRow> rows) {
  bool first = true;
  int32_t highest = 0;
  for (const TextRow& row : rows) {
    // The fallback row sits last by design, so it is left out of the order check.
    if (row.id == kFallbackTextId) break;
    if (!first && row.id <= highest) return row.id;
    // Any row that reaches this line is either the first or above highest, so highest always
    // tracks the latest id.
    if (first || row.id > highest) highest = row.id;
    first = false;
  }
  return std::nullopt;
}

// A binary search over ids in ascending order; a miss returns the last row, which in kTextRows is
// the fallback. Over ids 1, 2, 3, -1, asking for 3 gives mid 1 (id 2 is less), then lo 2, then mid
// 2 is a hit. Asking for 0 gives mid 1 (hi 0), then mid 0 (hi -1), and the loop ends with the
// fallback returned.
const TextRow& findTextRow(std::span<const TextRow> rows, int32_t id) {
  // Signed bounds: hi drops to -1 when the id is below the first row.
  ptrdiff_t lo = 0;
  ptrdiff_t hi = static_cast<ptrdiff_t>(rows.size()) - 1;
  while (lo <= hi) {
    ptrdiff_t mid = (lo + hi) / 2;
    if (rows[mid].id == id) return rows[mid];
    if (rows[mid].id < id) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  // Requires a non-empty span, because back() on an empty span is undefined.
  return rows.back();
}

// Any Language value outside the two named cases, including a cast int, gets the English table.
std::span<const DeviceTypeRow> deviceTypeRows(Language language) {
  switch (language) {
    case kTraditionalChinese:
      return kDeviceTypesChinese;
    case kJapanese:
      return kDeviceTypesJapanese;
    case kEnglish:
      break;
  }
  return kDeviceTypesEnglish;
}

// The first matching row wins, so row order carries the meaning. For type 4, subtype 1 gives
// "CD-R", subtype 2 gives "CD-RW", and any other subtype gives the third type-4 row. A row whose
// type is kAnyDeviceType matches every input. In the shown tables that row is last, so an unknown
// type gets "Unknown" or its translation, never the empty string.
const char* findDeviceTypeName(std::span<const DeviceTypeRow> rows, int type, int subType) {
  for (const DeviceTypeRow& row : rows) {
    // A row's subType counts only when its type matches. A catch-all type ignores the subtype
    // column altogether.
    if (row.type == kAnyDeviceType ||
        (row.type == type && (row.subType == kAnyDeviceType || row.subType == subType))) {
      return row.name;
    }
  }
  // Reached only when no row is a catch-all, for example with an empty span. The returned literal
  // is static.
  return "";
}

}  // namespace dv::app
