// The binding set "kestrel.scene": scene objects, components and transforms.
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>

#include "engine/script/code_binder.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/object_templates.h"
#include "engine/core/transform.h"
#include "engine/ui/rect_transform.h"
#include "hotfix/ComponentBindings.h"

namespace HotfixBindings {

namespace {

using namespace engine;
using binding::Class;

// Called inside the bound functions rather than while they are registered, so the bindings can be
// opened before an engine exists. Find, Create, CreateUI, Instantiate and Destroy then throw this
// error instead of working without one.
void requireEngine() {
  if (!Engine::exists()) throw std::runtime_error("no engine is running");
}

// The name is looked up among the registered classes, and the class's own `add` function makes the
// component. A component can therefore be added by name only once its binding set has registered
// it.
Component* addByName(GameObject* go, std::string_view name) {
  const binding::ClassInfo* info = binding::classNamed(name);
  // A registered class without a `get` function is not a component, so it is reported in the same
  // words as a name nobody registered.
  if (!info || !info->get)
    throw std::runtime_error("no component named '" + std::string(name) + "'");
  // A class with `get` but no `add` can be looked up on an object but not made from game code,
  // hence a message of its own.
  if (!info->add) throw std::runtime_error("a " + std::string(name) + " cannot be added");
  return info->add(go);
}

// Serves GetComponent on both GameObject and Component. An unknown name throws, while a known
// class gives whatever its `get` function returns for this object, so a misspelt name is not
// mistaken for a missing component.
Component* getByName(GameObject* go, std::string_view name) {
  const binding::ClassInfo* info = binding::classNamed(name);
  if (!info || !info->get)
    throw std::runtime_error("no component named '" + std::string(name) + "'");
  return info->get(go);
}

// AddComponent sets the given fields through the class's own setters, so that each value is
// checked like any assignment; a refused value takes the half-made component away again.
constexpr const char* kAddComponent = R"lua(
local addOnly, destroyNow = ...
local function set(c, k, v) c[k] = v end
function GameObject.AddComponent(go, name, fields)
  if fields ~= nil and type(fields) ~= "table" then
    error("bad argument #3 to 'GameObject.AddComponent' (table expected, got " .. type(fields) .. ")", 2)
  end
  local c = addOnly(go, name)
  if fields then
    for k, v in pairs(fields) do
      local ok, err = pcall(set, c, k, v)
      if not ok then
        destroyNow(c)
        -- Told at the caller's line rather than at the assignment above.
        error((tostring(err):gsub("^scene bindings:%d+: ", "")), 2)
      end
    end
  end
  return c
end
)lua";

// Runs the Lua chunk above, which stores its function in the global GameObject, so that class must
// be registered first. The two host functions are passed as arguments and stay locals of the
// chunk; scripts cannot reach them under a global name.
void openAddComponent(lua_State* L) {
  // The mode "t" accepts source text only. The chunk name has to stay in step with the pattern in
  // the chunk's gsub, which strips the "scene bindings:12: " kind of prefix from messages. When
  // loading fails the message is on top of the stack, where lua_error expects it.
  if (luaL_loadbufferx(L, kAddComponent, std::char_traits<char>::length(kAddComponent),
                       "=scene bindings", "t") != LUA_OK)
    lua_error(L);
  // The order of the two pushes must match `local addOnly, destroyNow = ...` in the chunk: adding
  // first, destroying second.
  CodeRuntime::pushHostFunction(L, binding::bind("GameObject.AddComponent", addByName));
  // Destroys at once, so that a component with a refused field is gone before the error reaches
  // the caller.
  CodeRuntime::pushHostFunction(
      L, binding::bind("GameObject.AddComponent", [](Component* c) { destroyImmediate(c); }));
  // Two arguments and no results, so the stack ends as it began. The call is unprotected: an error
  // in the chunk passes on to whoever opens the bindings.
  lua_call(L, 2, 0);
}

}  // namespace

// Base classes are registered before those that name them: Component, then Transform, then
// RectTransform. RectTransform must also stay last, because EnsureSceneBindings takes its presence
// to mean that the whole set is open.
void OpenSceneBindings(lua_State* L) {
  // In Create, CreateUI and Instantiate the parent is optional, and one left out is passed on as
  // nullptr. CreateUI differs from Create in giving the new object a RectTransform as its
  // transform.
  Class<GameObject>(L, "GameObject")
      .fn("Find",
          [](std::string_view path) {
            requireEngine();
            return GameObject::find(path);
          })
      .fn("Create",
          [](const std::string& name, std::optional<Transform*> parent) {
            requireEngine();
            return GameObject::create(name, parent.value_or(nullptr));
          })
      .fn("CreateUI",
          [](const std::string& name, std::optional<Transform*> parent) {
            requireEngine();
            return GameObject::createWithTransform<ui::RectTransform>(name,
                                                                      parent.value_or(nullptr));
          })
      .fn("Instantiate",
          [](const std::string& templateName, std::optional<Transform*> parent) {
            requireEngine();
            return instantiate(templateName, parent.value_or(nullptr));
          })
      .fn("Destroy",
          [](Object* o) {
            // The parameter is a plain Object so that game objects and components can both be
            // passed. Anything that belongs to no game object is refused here, before the engine
            // is asked for.
            if (!binding::gameObjectOf(o))
              throw std::invalid_argument("only scene objects and components are destroyed");
            requireEngine();
            destroy(o);
          })
      .fn("DontDestroyOnLoad", [](GameObject* go) { dontDestroyOnLoad(go); })
      .property("name", &GameObject::name, [](GameObject* go, std::string n) { go->setName(n); })
      .property("layer", &GameObject::layer, &GameObject::setLayer)
      .property("tag", &GameObject::tag, [](GameObject* go, std::string t) { go->setTag(t); })
      .getter("activeSelf", &GameObject::activeSelf)
      .getter("activeInHierarchy", &GameObject::activeInHierarchy)
      .getter("transform", &GameObject::transform)
      .method("SetActive", &GameObject::setActive)
      .method("FindChild",
              [](GameObject* go, std::string_view path) -> GameObject* {
                // The search runs on transforms and the result is turned back into its game
                // object. A path that leads nowhere gives null rather than an error.
                Transform* t = go->transform()->find(path);
                return t ? t->gameObject() : nullptr;
              })
      .method("GetComponent", getByName);
  // Has to follow the registration above, since the chunk adds AddComponent to the GameObject
  // table.
  openAddComponent(L);

  Class<Component>(L, "Component")
      .getter("gameObject", &Component::gameObject)
      .getter("transform", &Component::transform)
      .property("enabled", &Component::enabled, &Component::setEnabled)
      .getter("isActiveAndEnabled", &Component::isActiveAndEnabled)
      .method("GetComponent",
              [](Component* c, std::string_view name) { return getByName(c->gameObject(), name); });

  Class<Transform>(L, "Transform", "Component")
      .property("localPosition", &Transform::localPosition, &Transform::setLocalPosition)
      .property("localRotation", &Transform::localRotation, &Transform::setLocalRotation)
      .property("localScale", &Transform::localScale, &Transform::setLocalScale)
      .property("position", &Transform::position, &Transform::setPosition)
      .property("rotation", &Transform::rotation, &Transform::setRotation)
      .getter("parent", &Transform::parent)
      .getter("childCount", &Transform::childCount)
      .method("SetLocalPosition",
              [](Transform* t, float x, float y, float z) {
                t->setLocalPosition({x, y, z});
              })
      .method("SetPosition",
              [](Transform* t, float x, float y, float z) {
                t->setPosition({x, y, z});
              })
      // Numbers rather than a table, for code that moves things every frame.
      .method("GetLocalPosition",
              [](Transform* t) {
                Vector3 p = t->localPosition();
                // The tuple reaches Lua as three results, to be taken as `local x, y, z =
                // t:GetLocalPosition()`.
                return std::tuple{p.x, p.y, p.z};
              })
      .method("GetPosition",
              [](Transform* t) {
                Vector3 p = t->position();
                return std::tuple{p.x, p.y, p.z};
              })
      .method("SetLocalScale",
              [](Transform* t, float x, float y, float z) {
                t->setLocalScale({x, y, z});
              })
      .method("SetLocalEulerAngles",
              [](Transform* t, float x, float y, float z) {
                t->setLocalRotation(Quaternion::euler(x, y, z));
              })
      .method("Rotate", [](Transform* t, Vector3 axis,
                           float degrees) { t->rotate(axis, degrees, Space::Self); })
      .method("LookAt", [](Transform* t, Vector3 target) { t->lookAt(target); })
      .method("SetParent",
              [](Transform* t, std::optional<Transform*> parent, std::optional<bool> worldStays) {
                // Without a parent the transform is given nullptr as its parent. A `worldStays`
                // left out counts as false, so a caller who wants it must pass true.
                t->setParent(parent.value_or(nullptr), worldStays.value_or(false));
              })
      .method("GetChild",
              [](Transform* t, int index) {
                // Children are counted from 0, unlike Lua's own sequences. With three children 0,
                // 1 and 2 are taken, while -1 and 3 throw before the transform is asked.
                if (index < 0 || index >= t->childCount())
                  throw std::out_of_range("child index " + std::to_string(index) + " out of range");
                return t->child(index);
              })
      .method("Find", [](Transform* t, std::string_view path) { return t->find(path); });

  Class<ui::RectTransform>(L, "RectTransform", "Transform")
      .property("anchoredPosition", &ui::RectTransform::anchoredPosition,
                &ui::RectTransform::setAnchoredPosition)
      .property("sizeDelta", &ui::RectTransform::sizeDelta, &ui::RectTransform::setSizeDelta)
      .property("pivot", &ui::RectTransform::pivot, &ui::RectTransform::setPivot)
      .property("anchorMin", &ui::RectTransform::anchorMin, &ui::RectTransform::setAnchorMin)
      .property("anchorMax", &ui::RectTransform::anchorMax, &ui::RectTransform::setAnchorMax);
}

// Lets the other binding sets be opened in any order, and more than one in the same state, without
// registering the scene classes twice.
void EnsureSceneBindings(lua_State* L) {
  // Looks in the Lua registry for the metatable of the class that OpenSceneBindings registers
  // last. Renaming that class or adding another after it means changing this name as well.
  bool present = luaL_getmetatable(L, "kl.class.RectTransform") == LUA_TTABLE;
  // The lookup pushes one value in either case, the table or nil, so one pop always restores the
  // stack.
  lua_pop(L, 1);
  if (!present) OpenSceneBindings(L);
}

}  // namespace HotfixBindings
