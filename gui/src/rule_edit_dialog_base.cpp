#include "rule_edit_dialog_base.h"

#include <glib.h>

namespace {

// The endpoint controls live inside the static boxes, so they are looked up
// by id through the whole window tree of the dialog.
struct EndpointControls {
  wxSpinCtrl* src_domain;
  wxSpinCtrl* dst_domain;
  wxChoice* src_reliability;
  wxChoice* dst_reliability;
};

EndpointControls FindEndpointControls(const wxWindow* dialog) {
  EndpointControls controls;
  controls.src_domain = wxStaticCast(wxWindow::FindWindowById(1007, dialog), wxSpinCtrl);
  controls.dst_domain = wxStaticCast(wxWindow::FindWindowById(1009, dialog), wxSpinCtrl);
  controls.src_reliability = wxStaticCast(wxWindow::FindWindowById(1008, dialog), wxChoice);
  controls.dst_reliability = wxStaticCast(wxWindow::FindWindowById(1010, dialog), wxChoice);
  return controls;
}

// Item 0 of a reliability choice is "Reliable", item 1 "Best effort".
int ReliabilityItem(bool reliable) { return reliable ? 0 : 1; }

// The toolkit's own UTF-8 decoder lets encoded surrogates through, which
// would reach GTK as invalid text and come back unchanged from GetValue;
// GLib's check is the strict one GTK itself applies.
wxString TextOfUtf8(const std::string& bytes) {
  if (!g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return {};
  return wxString::FromUTF8(bytes);
}

std::string Utf8Of(const wxString& text) {
  const wxScopedCharBuffer bytes = text.utf8_str();
  return std::string(bytes.data(), bytes.length());
}

}  // namespace

wxBEGIN_EVENT_TABLE(RuleEditDialogBase, EditRuleDialogFb)
  EVT_CHOICE(1004, RuleEditDialogBase::OnKindSelectionChanged)
wxEND_EVENT_TABLE()

RuleEditDialogBase::RuleEditDialogBase(wxWindow* parent, wxWindowID id, const wxString& title,
                                       const wxPoint& pos, const wxSize& size, long style)
    : EditRuleDialogFb(parent, id, title, pos, size, style), rule_id(0) {
  SetSize(GetBestSize());
  LabelBoxes(kind_choice->GetSelection());
}

RuleEditDialogBase::~RuleEditDialogBase() {}

// Topics are relayed from source to destination; services and actions have
// their clients on the source side (behind the proxy) and the server on the
// destination side.  A missing selection (-1) counts as the latter.
void RuleEditDialogBase::LabelBoxes(int kind) {
  const bool topic_kind = kind == static_cast<int>(RuleKind::Dds) ||
                          kind == static_cast<int>(RuleKind::RosMsg);
  src_box_sizer->GetStaticBox()->SetLabelText(topic_kind ? "Source" : "Proxy service");
  dst_box_sizer->GetStaticBox()->SetLabelText(topic_kind ? "Destination" : "Service");
}

void RuleEditDialogBase::OnKindSelectionChanged(wxCommandEvent& event) {
  LabelBoxes(event.GetSelection());
}

void RuleEditDialogBase::SetValue(const RuleWithId& rule) {
  const EndpointControls controls = FindEndpointControls(this);
  LabelBoxes(static_cast<int>(rule.kind));
  kind_choice->SetSelection(static_cast<int>(rule.kind));
  topic_text->SetValue(TextOfUtf8(rule.topic));
  type_text->SetValue(TextOfUtf8(rule.data_type));
  controls.src_domain->SetValue(rule.src.domain_id);
  controls.dst_domain->SetValue(rule.dst.domain_id);
  controls.src_reliability->SetSelection(ReliabilityItem(rule.src.reliable));
  controls.dst_reliability->SetSelection(ReliabilityItem(rule.dst.reliable));
  rule_id = rule.id;
}

RuleWithId RuleEditDialogBase::GetValue() {
  RuleWithId rule;
  rule.kind = static_cast<RuleKind>(kind_choice->GetSelection());
  rule.topic = Utf8Of(topic_text->GetValue());
  rule.data_type = Utf8Of(type_text->GetValue());
  const EndpointControls controls = FindEndpointControls(this);
  rule.src.domain_id = controls.src_domain->GetValue();
  rule.src.reliable = controls.src_reliability->GetSelection() == 0;
  rule.dst.domain_id = controls.dst_domain->GetValue();
  rule.dst.reliable = controls.dst_reliability->GetSelection() == 0;
  rule.id = rule_id;
  return rule;
}
