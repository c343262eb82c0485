// The binding set "kestrel.data": tiny binary XML documents, formulas, hashing and RSA.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "data/NBolan.h"
#include "data/TbXml.h"
#include "data/TbXmlNode.h"
#include "engine/script/code_binder.h"
#include "hotfix/ComponentBindings.h"
#include "base/GlobalUtil.h"

namespace HotfixBindings {

namespace {

using engine::binding::Class;
using engine::binding::Table;

// A document as Lua holds it. Nodes share it, so a node outlives the document's own value;
// Destroy() empties it, after which its nodes read as empty ones.
struct TbXmlDocument : engine::Object {
  std::shared_ptr<TbXml> doc;
};

// node is a raw pointer into the tree that doc owns, so a handle must be built with the very
// document its node came from. The methods read through node; doc is there for lifetime and to be
// passed on to nodes found from this one.
struct TbXmlNodeHandle : engine::Object {
  std::shared_ptr<TbXml> doc;
  const TbXmlNode* node = nullptr;
  TbXmlNodeHandle(std::shared_ptr<TbXml> d, const TbXmlNode* n) : doc(std::move(d)), node(n) {}
};

using NodeList = std::vector<std::unique_ptr<TbXmlNodeHandle>>;

// Wraps the pointers a query returned, keeping their order, and gives each handle its own share of
// doc. An empty query result gives an empty list.
NodeList handles(const std::shared_ptr<TbXml>& doc, const std::vector<const TbXmlNode*>& nodes) {
  NodeList out;
  out.reserve(nodes.size());
  for (const TbXmlNode* n : nodes) out.push_back(std::make_unique<TbXmlNodeHandle>(doc, n));
  return out;
}

// The document, or nil and the reason.
std::tuple<std::unique_ptr<TbXmlDocument>, std::optional<std::string>> load(
    std::string_view bytes) {
  TbXmlError error;
  std::unique_ptr<TbXml> doc = TbXml::Load(bytes, &error);
  // A null pointer marks the failure, so the error is turned into text only on this path.
  if (!doc) return {nullptr, error.ToString()};
  auto handle = std::make_unique<TbXmlDocument>();
  // The sole owner becomes a shared one here, which lets node handles made later hold the same
  // document.
  handle->doc = std::move(doc);
  return {std::move(handle), std::nullopt};
}

// A query on a document starts at its docNode and one on a node starts at that node; both pass
// through handles(), so results carry the document along. Destroy acts on the shared TbXml itself
// instead of dropping this handle's pointer, so it takes effect for the node handles too.
void openTbXml(lua_State* L) {
  using N = TbXmlNodeHandle;
  Class<TbXmlDocument>(L, "TbXml")
      .fn("Load", load)
      .method("GetNodes",
              [](TbXmlDocument* d, std::string_view path) {
                return handles(d->doc, d->doc->docNode.GetNodes(path));
              })
      .method("Destroy", [](TbXmlDocument* d) { d->doc->Destroy(); });

  Class<N>(L, "TbXmlNode")
      .method("GetText", [](N* n) { return n->node->GetText(); })
      .method("GetValue",
              [](N* n, std::string_view name) -> std::optional<std::string> {
                // No value answers nil. Otherwise the text is copied into a string that the result
                // owns.
                auto v = n->node->GetValue(name);
                if (!v) return std::nullopt;
                return std::string(*v);
              })
      .method("GetStringValue",
              [](N* n, std::string_view name, std::optional<std::string_view> def) {
                // The default may be left out in Lua: it then becomes empty text here, and 0 or
                // false in the number and boolean getters below.
                return n->node->GetStringValue(name, def.value_or(""));
              })
      .method("GetIntValue",
              [](N* n, std::string_view name, std::optional<int> def) {
                // The default travels as int here; GetLongValue takes long long for values beyond
                // that range.
                return n->node->GetIntValue(name, def.value_or(0));
              })
      .method("GetLongValue",
              [](N* n, std::string_view name, std::optional<long long> def) {
                return n->node->GetLongValue(name, def.value_or(0));
              })
      .method("GetDoubleValue",
              [](N* n, std::string_view name, std::optional<double> def) {
                return n->node->GetDoubleValue(name, def.value_or(0));
              })
      .method("GetBooleanValue",
              [](N* n, std::string_view name, std::optional<bool> def) {
                return n->node->GetBooleanValue(name, def.value_or(false));
              })
      .method("GetKeyList", [](N* n) { return n->node->GetKeyList(); })
      .method("GetNodes",
              [](N* n, std::string_view path) { return handles(n->doc, n->node->GetNodes(path)); });
}

void openFormulas(lua_State* L) {
  Table(L, "NBolan")
      .fn("Calucate", [](std::string_view expression) { return NBolan::Calucate(expression); })
      .fn("TryCalucate", [](std::string_view expression) -> std::optional<double> {
        // Read only after TryCalucate has returned true, so this starting 0 never reaches Lua as
        // the answer to a failed formula.
        double result = 0;
        if (!NBolan::TryCalucate(expression, result)) return std::nullopt;
        return result;
      });
}

// Encrypt and Decrypt answer the text, or nil and why (never the key or the text).
std::tuple<std::optional<std::string>, std::optional<std::string>> rsaResult(
    std::optional<std::string> text, std::string error) {
  // One of the two answers is set, never both: a present text counts as success even when it is
  // empty, and error is then dropped.
  if (text) return {std::move(text), std::nullopt};
  return {std::nullopt, std::move(error)};
}

// The launcher's set also defines a table called GlobalUtil, so function names added here should
// not collide with its getters and setters.
void openCrypto(lua_State* L) {
  Table(L, "GlobalUtil")
      .fn("GetMd5Upper", [](std::string_view bytes) { return GlobalUtil::GetMd5Upper(bytes); })
      .fn("GetMd5Lower", [](std::string_view bytes) { return GlobalUtil::GetMd5Lower(bytes); })
      .fn("GetMD5String", [](std::string_view text) { return GlobalUtil::GetMD5String(text); })
      .fn("BytesToString", [](std::string_view bytes) { return GlobalUtil::BytesToString(bytes); })
      .fn("Encrypt",
          [](const std::string& text, const std::string& publicKey) {
            // Filled through the pointer during the call; rsaResult passes it on only when out
            // holds no text.
            std::string error;
            auto out = GlobalUtil::Encrypt(text, publicKey, &error);
            return rsaResult(std::move(out), std::move(error));
          })
      .fn("Decrypt", [](const std::string& text, const std::string& privateKey) {
        std::string error;
        auto out = GlobalUtil::Decrypt(text, privateKey, &error);
        return rsaResult(std::move(out), std::move(error));
      });
}

}  // namespace

// The three groups use different table names and read nothing from each other, so their order is
// free.
void OpenDataBindings(lua_State* L) {
  openTbXml(L);
  openFormulas(L);
  openCrypto(L);
}

}  // namespace HotfixBindings
