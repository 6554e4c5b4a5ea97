// Reading a record's fields in one walk of the document. The paths of a schema are compiled once
// into a tree of element names; the walk descends only into elements that some path names and
// visits them in document order, so the first element a path matches is the first in document
// order, exactly as one lookup per path would find it.
#include <libxml/tree.h>

#include <bitset>
#include <cassert>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/casp_reader_schema.h"
#include "exchange/card_number.h"
#include "runtime/base64.h"
#include "tallybrook/tallybrook_results.h"

namespace tb::casp_reader {
namespace {

constexpr size_t kMaxFieldsPerSchema = 256;

struct PathNode {
  std::string name;
  int field = -1;  // index into CompiledSchema::fields, or -1 when no field ends here
  std::vector<int> children;
};

struct FieldSlot {
  size_t offset;  // in the record
  size_t width;
  FieldKind kind;
  std::string path;  // below the root element, for a fault's report
};

struct CompiledSchema {
  std::vector<PathNode> nodes;  // nodes[0] stands for the root element below Document
  std::vector<FieldSlot> fields;
};

int ChildNamed(CompiledSchema& compiled, int parent, std::string_view name) {
  for (int child : compiled.nodes[parent].children)
    if (compiled.nodes[child].name == name) return child;
  compiled.nodes.push_back(PathNode{std::string(name), -1, {}});
  int index = static_cast<int>(compiled.nodes.size()) - 1;
  compiled.nodes[parent].children.push_back(index);
  return index;
}

CompiledSchema Compile(const RecordSchema& schema) {
  CompiledSchema compiled;
  compiled.nodes.emplace_back();
  for (const FieldGroup& group : schema.groups) {
    for (const FieldDef& def : group.fields) {
      std::string path = std::string(group.prefix) + def.path;
      int node = 0;
      size_t start = 0;
      while (start < path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        node = ChildNamed(compiled, node, std::string_view(path).substr(start, slash - start));
        start = slash + 1;
      }
      assert(node != 0 && compiled.nodes[node].field < 0 && "every path fills one field");
      compiled.nodes[node].field = static_cast<int>(compiled.fields.size());
      compiled.fields.push_back(FieldSlot{group.base + def.offset, def.width, def.kind, path});
    }
  }
  assert(compiled.fields.size() <= kMaxFieldsPerSchema);
  return compiled;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An amount's leading zeros go ("0000012.50" is "12.50", "000" is "0"); text that is not a plain
// decimal amount (an optional sign, digits, an optional fraction) stays as it is.
void NormaliseAmount(std::string& amount) {
  const size_t digits = amount.empty() || (amount[0] != '+' && amount[0] != '-') ? 0 : 1;
  size_t point = digits;
  while (point < amount.size() && IsDigit(amount[point])) ++point;
  if (point == digits) return;
  if (point < amount.size()) {
    if (amount[point] != '.' || point + 1 == amount.size()) return;
    for (size_t i = point + 1; i < amount.size(); ++i)
      if (!IsDigit(amount[i])) return;
  }
  size_t zeros = 0;
  while (digits + zeros + 1 < point && amount[digits + zeros] == '0') ++zeros;
  amount.erase(digits, zeros);
}

// Fills one field; the fault's text, or null when it was filled.
const char* FillField(const FieldSlot& slot, const xmlNode* element, char* field) {
  std::string text = ElementText(element);
  if (!IsTakenUnmasked(slot.kind)) MaskCardNumbers(text.data(), text.size());
  if (slot.kind == FieldKind::kAmount) NormaliseAmount(text);
  const bool cut = slot.kind == FieldKind::kBlockText || slot.kind == FieldKind::kExchangeId;
  if (!cut && text.size() >= slot.width) return "is longer than its field";
  if (slot.kind == FieldKind::kBase64 && !text.empty()) {
    std::string decoded(text.size(), '\0');
    const int count =
        Base64Decode(text.data(), static_cast<int>(text.size()), reinterpret_cast<unsigned char*>(decoded.data()));
    if (count < 0) return "is not Base64 text";
    // The only Base64 field is a transmission's received message, which the host gets decoded.
    if (static_cast<size_t>(count) >= sizeof(ST_Transmission_Result::receivedMessage))
      return "decodes to more than the result holds";
  }
  CopyTextCut(text, field, slot.width);
  // What a cut leaves of a longer row of digits could read as a number of its own.
  if (text.size() >= slot.width && !IsTakenUnmasked(slot.kind))
    MaskCardNumbers(field, strlen(field), TextCut{false, true});
  return nullptr;
}

bool HoldsElement(const xmlNode* element) {
  for (const xmlNode* child = element->children; child != nullptr; child = child->next)
    if (child->type == XML_ELEMENT_NODE) return true;
  return false;
}

struct Walk {
  const CompiledSchema& schema;
  char* record;
  FieldFault* fault;
  std::bitset<kMaxFieldsPerSchema> found;

  void fill(const FieldSlot& slot, const xmlNode* element) {
    char* field = record + slot.offset;
    // "SU<b>CC</b>" is no result code: what it says depends on how its parts are taken.
    const char* what = slot.kind != FieldKind::kBlockText && HoldsElement(element)
                           ? "holds an element where a value belongs"
                           : FillField(slot, element, field);
    if (what == nullptr) return;
    field[0] = '\0';
    if (fault == nullptr) return;
    if (fault->path == nullptr) {
      fault->path = slot.path.c_str();
      fault->what = what;
    }
    if (fault->count < FieldFault::kMaxFieldFaults) fault->offsets[fault->count] = static_cast<uint32_t>(slot.offset);
    ++fault->count;
  }

  void below(const xmlNode* element, int node) {
    const PathNode& at = schema.nodes[node];
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
      if (child->type != XML_ELEMENT_NODE || child->ns != nullptr) continue;
      const char* name = reinterpret_cast<const char*>(child->name);
      for (int next : at.children) {
        const PathNode& step = schema.nodes[next];
        if (step.name != name) continue;
        if (step.field >= 0 && !found[step.field]) {
          found[step.field] = true;
          fill(schema.fields[step.field], child);
        }
        if (!step.children.empty()) below(child, next);
        break;
      }
    }
  }

  // Every root element of the given name below Document, in document order.
  void fromRoot(const xmlNode* document, const char* rootName) {
    for (const xmlNode* child = document->children; child != nullptr; child = child->next)
      if (child->type == XML_ELEMENT_NODE && child->ns == nullptr &&
          strcmp(reinterpret_cast<const char*>(child->name), rootName) == 0)
        below(child, 0);
  }
};

using CompiledSchemas = std::vector<std::pair<const RecordSchema*, CompiledSchema>>;

// Built once, on first use, from the constant tables; read-only afterwards. Held at namespace
// scope, so it is destroyed only after the exit has drained the workers that read replies.
struct SchemaCache {
  std::once_flag once;
  CompiledSchemas all;
} g_schemaCache;

const CompiledSchemas& AllCompiled() {
  std::call_once(g_schemaCache.once, [] {
    for (SchemaId id : {SchemaId::kService, SchemaId::kReconciliation, SchemaId::kDevice,
                        SchemaId::kMessageStatus, SchemaId::kEvent}) {
      g_schemaCache.all.emplace_back(&ReplySchema(id), Compile(ReplySchema(id)));
      g_schemaCache.all.emplace_back(&RejectionSchema(id), Compile(RejectionSchema(id)));
    }
  });
  return g_schemaCache.all;
}

const CompiledSchema& CompiledFor(const RecordSchema& schema) {
  for (const auto& [source, compiled] : AllCompiled())
    if (source == &schema) return compiled;
  assert(false && "schema not among the reply tables");
  return g_schemaCache.all.front().second;
}

}  // namespace

void ReadFields(const RecordSchema& schema, const xmlNode* documentRoot, void* record, FieldFault* fault) {
  if (documentRoot == nullptr || documentRoot->type != XML_ELEMENT_NODE ||
      documentRoot->ns != nullptr ||
      strcmp(reinterpret_cast<const char*>(documentRoot->name), "Document") != 0)
    return;
  const CompiledSchema& compiled = CompiledFor(schema);
  Walk walk{compiled, static_cast<char*>(record), fault, {}};
  walk.fromRoot(documentRoot, schema.root);
  if (schema.fallbackRoot != nullptr && walk.found.count() < compiled.fields.size())
    walk.fromRoot(documentRoot, schema.fallbackRoot);
}

}  // namespace tb::casp_reader
