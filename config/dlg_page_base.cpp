// The page base and the common pattern of the configuration pages: loading
// and sending a section with their message boxes (a save the recorder
// refused is told with what it refused, and the page then shows the
// recorder's values; a user without the right to the settings is told so
// and the dialog closes), translation, and the edit-box filter applied to a
// page's box. Dialog thread only.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/settings_table.h"
#include "config/dlg_config_main.h"
#include "config/edit_filter.h"
#include "config/muti_language.h"
#include "config/page_rules.h"
#include "config/quvo_pages.h"
#include "sdk/vemo_board.h"

// Moves one section between the recorder, a page's own struct and its controls. The derived page
// passes the struct's address and size, and LoadSection reads straight into it. FillControls and
// UpdateData then bring it to the controls, and SaveSection sends a copy once PrepareSend agrees.
// One load has to succeed before a save is sent, which m_sectionLoaded remembers. After a refusal
// TellRefused compares the sent bytes with a fresh read and puts that read into the page's struct.
DlgPageBase::DlgPageBase(UINT dialogId, DlgConfigMain *parent, bool keysDoNothing)
    : CDialog(dialogId, parent), m_dialogId(dialogId), m_parent(parent), m_keysDoNothing(keysDoNothing) {}

// With m_keysDoNothing set, Enter, which Windows turns into IDOK, does not reach CDialog's
// handling and so cannot end the page; OnCancel does the same for Esc.
void DlgPageBase::OnOK() {
  if (!m_keysDoNothing) CDialog::OnOK();
}

void DlgPageBase::OnCancel() {
  if (!m_keysDoNothing) CDialog::OnCancel();
}

// Pages that name DlgSectionPage as the base of their own map get the restore button from here;
// DlgRecordGeneral lists no entry for it.
const MsgMapEntry DlgSectionPage::messageEntries[] = {
    Msg_Command<&DlgSectionPage::OnRestore>(BN_CLICKED, IDC_RESTORE),
};
IMPLEMENT_MESSAGE_MAP(DlgSectionPage, CDialog)

DlgSectionPage::DlgSectionPage(UINT dialogId, DlgConfigMain *parent, LoginHandle *login, int setupId,
                               void *section, int size, const PageTexts &texts, bool keysDoNothing)
    : DlgPageBase(dialogId, parent, keysDoNothing),
      m_login(login),
      m_setupId(setupId),
      m_sectionBytes(section),
      m_sectionSize(size),
      m_texts(texts) {}

std::string DlgSectionPage::Tr(const char *text) const { return Quvo_Language().TranslateText(text); }

void DlgSectionPage::TranslatePage(const char *className) { Quvo_Language().TranslateDialog(className, this); }

void DlgSectionPage::AddItems(CComboBox &combo, const char *const *items, size_t count) {
  for (size_t i = 0; i < count; i++) combo.AddString(Tr(items[i]).c_str());
}

// Takes an untranslated text and translates it here, so a message already put together in the
// page's language has to go to MessageBox directly, as TellRefused does.
int DlgSectionPage::PageBox(const char *text, UINT type) {
  return MessageBox(Tr(text).c_str(), Tr(m_texts.caption).c_str(), type);
}

void DlgSectionPage::TellNoRight() {
  PageBox(kNoSetupRight, MB_OK | MB_ICONERROR);
  // Every page reads and saves with the same right: none could show a
  // value the recorder holds, so the dialog ends.
  m_parent->EndDialog(IDCANCEL);
}

int DlgSectionPage::LoadSection() {
  if (!QUVO_GetConfig(m_login, m_setupId, m_sectionBytes, m_sectionSize, 0)) {
    // Read before anything else is called, since a later call could replace the error.
    const int error = VEMO_GetLastError();
    fprintf(stderr, "DlgSectionPage::LoadSection:%d:section %d: no reply or refused (error %d)\n", __LINE__,
            m_setupId, error);
    if (error == VEMO_ERR_NO_RIGHT) TellNoRight();
    else if (!m_texts.loadSilent) PageBox(m_texts.loadFailed, MB_OK | MB_ICONERROR);
    return 0;
  }
  // Set on success only. A failed restore does not clear it, so a page that loaded once can still
  // save.
  m_sectionLoaded = true;
  return 1;
}

BOOL DlgSectionPage::LoadAndShow() {
  if (!LoadSection()) return FALSE;
  FillControls();
  UpdateData(FALSE);
  return TRUE;
}

void DlgSectionPage::OnRestore() { (void)LoadAndShow(); }

int DlgSectionPage::SaveSection() {
  // Without a load the struct holds nothing from the recorder, and sending it would overwrite the
  // recorder's settings with the page's initial bytes.
  if (!m_sectionLoaded) {
    fprintf(stderr, "DlgSectionPage::SaveSection:%d:section %d: never loaded, not sent\n", __LINE__, m_setupId);
    PageBox(m_texts.loadFailed, MB_OK | MB_ICONERROR);
    return 0;
  }
  if (!PrepareSend()) {
    fprintf(stderr, "DlgSectionPage::SaveSection:%d:section %d: not sent\n", __LINE__, m_setupId);
    PageBox(m_texts.saveFailed, MB_OK | m_texts.saveFailedIcon);
    return 0;
  }
  const uint8_t *bytes = static_cast<const uint8_t *>(m_sectionBytes);
  // A copy, so that the conversion to the held form leaves the page's struct, and what its
  // controls stand for, unchanged.
  std::vector<uint8_t> sent(bytes, bytes + m_sectionSize);
  // Sent as the recorder holds it (a granted channel right is every channel).
  (void)Settings_ToHeldForm(m_setupId, sent.data());
  const BOOL taken = QUVO_SetConfig(m_login, m_setupId, sent.data(), m_sectionSize);
  const int error = taken ? VEMO_NOERROR : VEMO_GetLastError();
  if (taken) {
    PageBox(m_texts.saved, MB_OK | MB_ICONINFORMATION);
  } else if (error == VEMO_ERR_SETUP_REFUSED) {
    fprintf(stderr, "DlgSectionPage::SaveSection:%d:section %d: refused by the recorder\n", __LINE__, m_setupId);
    // Gets the converted copy, not the page's struct: a value the recorder merely holds in another
    // form would otherwise look like a refused one.
    TellRefused(sent.data());
  } else if (error == VEMO_ERR_NO_RIGHT) {
    fprintf(stderr, "DlgSectionPage::SaveSection:%d:section %d: the user has no setup right\n", __LINE__, m_setupId);
    TellNoRight();
  } else {
    fprintf(stderr, "DlgSectionPage::SaveSection:%d:section %d: not sent or not told (error %d)\n", __LINE__,
            m_setupId, error);
    PageBox(m_texts.saveFailed, MB_OK | m_texts.saveFailedIcon);
  }
  std::fill(sent.begin(), sent.end(), 0);  // the User and Net sections hold passwords
  return taken ? 1 : 0;
}

void DlgSectionPage::ShowRecorderSection() {
  FillControls();
  UpdateData(FALSE);
}

// Reads into a separate buffer, so the sent and held values can be compared and a failed read
// leaves the page with the user's entries.
void DlgSectionPage::TellRefused(const uint8_t *sent) {
  std::string text = Tr("DVR拒绝了设置，保留了它自己的值：");
  std::vector<uint8_t> held(static_cast<size_t>(m_sectionSize));
  if (QUVO_GetConfig(m_login, m_setupId, held.data(), m_sectionSize, 0)) {
    const int language = Quvo_Language().m_language == 1 ? 0 : 1;
    const FieldNamer name = [&](const SettingFault &f) { return FieldName(f, sent); };
    for (const std::string &line : Save_RefusalLines(m_setupId, held.data(), sent, held.size(), language,
                                                     Vemo_RecorderBoard(m_login), name))
      text += "\n" + line;
    // The page shows what the recorder holds.
    std::memcpy(m_sectionBytes, held.data(), held.size());
    m_sectionLoaded = true;
    // Done before the message box opens, so the recorder's values already stand behind it while
    // the user reads what was refused.
    ShowRecorderSection();
    text += "\n" + Tr("页面显示的是DVR现在的设置。");
  } else {
    text += "\n" + Tr(m_texts.loadFailed);
  }
  // Wiped like the sent copy, as it can hold the same passwords.
  std::fill(held.begin(), held.end(), 0);
  MessageBox(text.c_str(), Tr(m_texts.caption).c_str(), MB_OK | MB_ICONERROR);
}

// A label id other than 0 wins and its words come from the dialog as displayed. With id 0 the text
// is translated instead, as for "Schedule" with "录像计划" on the record page; with neither, the words
// are empty.
std::string DlgSectionPage::LabelWords(int label, const char *text) const {
  return Label_Words(label ? GetDlgItemText(label) : text ? Tr(text) : std::string());
}

// Returns an empty name when the fault has no row or the page lists no label for it. A negative
// record means no record is named; otherwise, a fault in record 2 adds the record label's words
// and "3" in brackets.
std::string DlgSectionPage::FieldName(const SettingFault &f, const uint8_t *sent) const {
  const PageLabels *labels = m_texts.labels;
  const FieldLabel *field = f.row ? PageLabels_Find(labels, f.row->name) : nullptr;
  if (!field) return std::string();
  std::string name = LabelWords(field->label, field->text);
  if (f.record >= 0 && (labels->recordLabel || labels->recordText))
    name += " (" + LabelWords(labels->recordLabel, labels->recordText) + " " + RecordName(f.record, sent) + ")";
  return name;
}

std::string DlgSectionPage::RecordName(int record, const uint8_t *) const {
  // The records of a channel section end with the one for all channels.
  return record == SETUP_CHANNEL_ENTRIES - 1 ? Tr("全部") : std::to_string(record + 1);
}

void Page_AddNumbers(CWnd &page, int id, int count, const char *const *extra, size_t extraCount) {
  CComboBox list;
  list.Attach(page.GetDlgItem(id));
  // The format itself is translated, so every language's entry has to keep exactly one conversion
  // for an int.
  const std::string format = Quvo_Language().TranslateText("%d");
  for (int k = 1; k <= count; k++) {
    char text[32];
    snprintf(text, sizeof text, format.c_str(), k);
    list.AddString(text);
  }
  for (size_t i = 0; i < extraCount; i++) list.AddString(Quvo_Language().TranslateText(extra[i]).c_str());
}

void Page_FilterEditChange(CDialog *page, int id, const FilterRule &rule, std::string &remembered) {
  HWND edit = page->GetDlgItem(id);
  if (!edit) return;
  const std::string text = Text_OfWindow(edit);
  // While the page fills its boxes the text skips the filter and becomes the remembered text that
  // the user's next change is checked against.
  if (page->IsFilling()) {
    remembered = text;  // loaded from the recorder: shown as it is
    return;
  }
  const FilterStep step = Filter_Check(text, rule, remembered);
  // Written only when the filter asks for it, because setting the text can raise another change
  // notification.
  if (step.setBox) Text_SetWindow(edit, step.boxText.c_str());
  if (!step.accepted) {
    SetFocus(edit);
    // Selects the whole text, so the user's next keystroke replaces the rejected entry.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, EM_SCROLLCARET, 0, 0);
  }
}
