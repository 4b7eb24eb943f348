// Optional-content states and membership evaluation.
#include "engine/render/content/OptionalContent.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/render/content/LayerLimits.h"

namespace leafcutter::engine::render {
namespace {

// The dictionaries of an array of groups (a single dictionary counts as a
// one-element array), bounded; entries that are no dictionary are skipped.
std::vector<TPDFDictionary*> GroupsOf(TPDFDocument& doc, TPDFObject* value) {
  std::vector<TPDFDictionary*> groups;
  TPDFObject* resolved = doc.Resolve(value);
  if (auto* one = As<TPDFDictionary>(resolved)) {
    groups.push_back(one);
  } else if (auto* array = As<TPDFArray>(resolved)) {
    const std::size_t n = std::min(array->Count(), kMaxOptionalContentGroups);
    for (std::size_t i = 0; i < n; ++i)
      if (auto* g = doc.ResolveAs<TPDFDictionary>(array->Item(static_cast<std::ptrdiff_t>(i))))
        groups.push_back(g);
  }
  return groups;
}

std::string NameOf(TPDFDocument& doc, TPDFObject* value) {
  auto* name = doc.ResolveAs<TPDFName>(value);
  return name != nullptr ? name->Value() : std::string();
}

bool IsMembership(TPDFDocument& doc, TPDFDictionary* dict) {
  const std::string type = NameOf(doc, dict->Lookup("Type"));
  if (type == "OCMD") return true;
  if (type == "OCG") return false;
  // Without a usable /Type, the keys tell a membership dictionary apart.
  return dict->Lookup("OCGs") != nullptr || dict->Lookup("VE") != nullptr;
}

// A visibility expression: [/And e1 e2 ...], [/Or e1 e2 ...] or [/Not e],
// where each operand is a group or a nested expression. False in ok when
// the expression is malformed or beyond the bounds.
bool EvaluateExpression(TPDFDocument& doc, TPDFObject* value, const TOptionalContentStates& states, int depth,
                        std::size_t& terms, bool& ok) {
  if (!ok) return true;
  if (++terms > kMaxVisibilityExpressionTerms || depth > kMaxVisibilityExpressionDepth) {
    ok = false;
    return true;
  }
  TPDFObject* resolved = doc.Resolve(value);
  if (auto* group = As<TPDFDictionary>(resolved)) return states.Visible(group);
  auto* array = As<TPDFArray>(resolved);
  if (array == nullptr || array->Count() < 2) {
    ok = false;
    return true;
  }
  const std::string op = NameOf(doc, array->Item(0));
  if (op == "Not") {
    if (array->Count() != 2) {
      ok = false;
      return true;
    }
    return !EvaluateExpression(doc, array->Item(1), states, depth + 1, terms, ok);
  }
  if (op != "And" && op != "Or") {
    ok = false;
    return true;
  }
  const bool all = op == "And";
  bool result = all;
  for (std::size_t i = 1; i < array->Count() && ok; ++i) {
    const bool v =
        EvaluateExpression(doc, array->Item(static_cast<std::ptrdiff_t>(i)), states, depth + 1, terms, ok);
    result = all ? (result && v) : (result || v);
  }
  return result;
}

}  // namespace

TOptionalContentStates ComputeOcgStates(TPDFDocument& document) {
  TOptionalContentStates states;
  // The trailer's /Root is read directly: the render must not make a catalog.
  auto* catalog = document.ResolveAs<TPDFDictionary>(document.Trailer().Lookup("Root"));
  if (catalog == nullptr) return states;
  auto* properties = document.ResolveAs<TPDFDictionary>(catalog->Lookup("OCProperties"));
  if (properties == nullptr) return states;
  auto* config = document.ResolveAs<TPDFDictionary>(properties->Lookup("D"));
  if (config == nullptr) return states;

  const bool baseOff = NameOf(document, config->Lookup("BaseState")) == "OFF";
  for (TPDFDictionary* group : GroupsOf(document, properties->Lookup("OCGs"))) states.Set(group, !baseOff);
  // Under the base state ON only /OFF matters, under OFF only /ON.
  for (TPDFDictionary* group : GroupsOf(document, config->Lookup(baseOff ? "ON" : "OFF")))
    states.Set(group, baseOff);

  // Usage applications for viewing: a listed group whose usage dictionary
  // says how it is viewed takes that state.
  auto* applications = document.ResolveAs<TPDFArray>(config->Lookup("AS"));
  if (applications == nullptr) return states;
  const std::size_t n = std::min(applications->Count(), kMaxUsageApplications);
  for (std::size_t i = 0; i < n; ++i) {
    auto* app = document.ResolveAs<TPDFDictionary>(applications->Item(static_cast<std::ptrdiff_t>(i)));
    if (app == nullptr || NameOf(document, app->Lookup("Event")) != "View") continue;
    bool viewCategory = false;
    TPDFObject* category = document.Resolve(app->Lookup("Category"));
    if (auto* list = As<TPDFArray>(category)) {
      for (std::size_t k = 0; k < list->Count() && k < kMaxUsageCategories; ++k)
        if (NameOf(document, list->Item(static_cast<std::ptrdiff_t>(k))) == "View") viewCategory = true;
    } else {
      viewCategory = NameOf(document, category) == "View";
    }
    if (!viewCategory) continue;
    for (TPDFDictionary* group : GroupsOf(document, app->Lookup("OCGs"))) {
      auto* usage = document.ResolveAs<TPDFDictionary>(group->Lookup("Usage"));
      auto* view = usage != nullptr ? document.ResolveAs<TPDFDictionary>(usage->Lookup("View")) : nullptr;
      if (view == nullptr) continue;
      const std::string state = NameOf(document, view->Lookup("ViewState"));
      if (state == "ON" || state == "OFF") states.Set(group, state == "ON");
    }
  }
  return states;
}

bool EvaluateMembership(TPDFDocument& document, TPDFDictionary* membership,
                        const TOptionalContentStates& states) {
  if (membership == nullptr) return true;
  if (TPDFObject* expression = membership->Lookup("VE")) {
    std::size_t terms = 0;
    bool ok = true;
    const bool visible = EvaluateExpression(document, expression, states, 0, terms, ok);
    if (ok) return visible;
  }
  const std::vector<TPDFDictionary*> groups = GroupsOf(document, membership->Lookup("OCGs"));
  if (groups.empty()) return true;
  std::size_t on = 0;
  for (TPDFDictionary* group : groups)
    if (states.Visible(group)) ++on;
  const std::string policy = NameOf(document, membership->Lookup("P"));
  if (policy == "AllOn") return on == groups.size();
  if (policy == "AllOff") return on == 0;
  if (policy == "AnyOff") return on < groups.size();
  return on > 0;  // AnyOn, the default
}

bool OptionalContentVisible(TPDFDocument& document, TPDFObject* oc, const TOptionalContentStates& states) {
  auto* dict = document.ResolveAs<TPDFDictionary>(oc);
  if (dict == nullptr) return true;
  if (IsMembership(document, dict)) return EvaluateMembership(document, dict, states);
  return states.Visible(dict);
}

}  // namespace leafcutter::engine::render
