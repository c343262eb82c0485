#pragma once
// Table-driven host bindings for the code-module runtime (engine/script/code_runtime.h).
//
// A binding is one line: a Lua name and a C++ function, member function or
// field. The argument kinds come from the C++ signature and are checked on
// every call:
//
//   binding::Class<GameObject>(L, "GameObject")
//       .method("SetActive", &GameObject::setActive)   -- go:SetActive(true)
//       .property("name", &GameObject::name, &GameObject::setName)
//       .fn("Find", [](std::string_view path) { ... }); -- GameObject.Find("UIRoot/Ok")
//   binding::Class<HightFog>(L, "HightFog", "Component")
//       .field("HightFogPower", &HightFog::HightFogPower);
//   binding::Table(L, "FXAAFeature").var("EnableFXAA", &FXAAFeature::EnableFXAA);
//
// Argument rules (Arg<T> below):
//   bool            a boolean (nil is not false)
//   integers, enums an integer, or a float with an exact integer value, inside the C++ type's range
//   float, double   a number
//   strings         a string (numbers are not turned into text)
//   Vector2/3/4, Quaternion  a table {x=, y=, z=, w=}; Color {r=, g=, b=, a=} (a defaults to 1);
//                   missing fields keep the type's default
//   T* / Ref<T>     a bound object of class T or a subclass, still alive; a GameObject passes
//                   for its Transform and a component for its GameObject
//   std::optional<T>  nil or absent, or a T
//   std::function<void(A...)>  a Lua function (kept as a reference, see below) or nil (empty)
//   std::vector<T>  an array table of T
//   a struct with StructFields<S>  a table with its fields, missing ones keeping their defaults
// A wrong kind or count is a Lua error naming the function and the argument:
//   "chunk:3: bad argument #2 to 'Transform.SetLocalPosition' (Vector3 expected, got number)"
// An exception thrown by the bound C++ code becomes "<function>: <message>".
//
// Objects reach Lua as userdata holding a Ref: the same object always comes
// back as the same value (so it can key a table), and an object destroyed
// since is an error ("destroyed Transform"), never a dangling access.
// obj:IsAlive() asks without raising.
//
// A Lua function handed over as a std::function is held by a registry
// reference for as long as the C++ side keeps that function (a component's
// callback field, a static slot): it is released when its owner drops it.
// liveCallbacks() counts the ones alive. Each call into it is protected like
// every other call into game code, and logged under the binding's name.
//
// Binding code runs inside the runtime's host functions: C++ exceptions are
// the only way errors leave it, so no Lua error unwinds past a C++ object (a
// memory error while pushing a result aside).
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <lua.hpp>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/transform.h"
#include "engine/script/code_runtime.h"

namespace engine::binding {

// An argument or count error of a binding; its message is complete.
class BindingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where an argument is read: the binding's name.
struct Site {
  const char* fn;
};

// "chunk:line: " of the innermost Lua caller, or "".
std::string where(lua_State* L);
// Throws "bad argument #<arg> to '<fn>' (<expected> expected, got <what is there>)".
[[noreturn]] void argError(lua_State* L, const Site& site, int arg, std::string_view expected);
[[noreturn]] void argProblem(lua_State* L, const Site& site, int arg, std::string_view problem);
// The kind of the value at `index` for messages ("number", "no value", "destroyed Transform").
std::string describe(lua_State* L, int index);

// ---- objects -----------------------------------------------------------------------------

// The bound object at `index`, which may be dead (null), and the dynamic type it was handed
// out as; throws (naming the class of `expected`) when the value is no bound object.
Object* objectAt(lua_State* L, int index, const Site& site, const std::type_info& expected,
                 const std::type_info*& type);
// The name a bound class goes by in messages ("object" when it is not bound).
const char* classNameOf(const std::type_info& type);
// Pushes the object (nil for null), as the most derived class bound in this state.
void pushObject(lua_State* L, Object* object, const std::type_info& staticType);
// Pushes an object that Lua owns from now on: it is deleted when its value is collected.
void pushOwned(lua_State* L, std::unique_ptr<Object> object, const std::type_info& staticType);
// Lua functions held by host code, over every state.
long liveCallbacks();

// Adapters between objects a scene works with.
GameObject* gameObjectOf(Object* object);
Object* asTransformOf(Object* object);

template <class T>
T* castObject(Object* o) {
  if constexpr (std::is_same_v<T, Object>) {
    return o;
  } else {
    T* t = dynamic_cast<T*>(o);
    if (!t) {
      if constexpr (std::is_same_v<T, GameObject>) {
        t = gameObjectOf(o);
      } else {
        if (Object* tr = asTransformOf(o)) t = dynamic_cast<T*>(tr);
      }
    }
    return t;
  }
}

// Bound classes by C++ type, for messages and for pushing the most derived class.
struct ClassInfo {
  std::string name;
  std::string metatable;                       // registry name of the class's metatable
  std::function<Component*(GameObject*)> add;  // AddComponent by name; empty when not addable
  std::function<Component*(GameObject*)> get;  // GetComponent by name
};
const ClassInfo* classOf(const std::type_info& type);
const ClassInfo* classNamed(std::string_view name);
void registerClass(const std::type_info& type, ClassInfo info);

// ---- argument kinds ----------------------------------------------------------------------

template <class T, class Enable = void>
struct Arg;

template <class T>
struct StoredOf {
  using type = std::remove_cvref_t<T>;
};
template <class T>
requires std::derived_from<std::remove_const_t<T>, Object>
struct StoredOf<T*> {
  using type = std::remove_const_t<T>*;
};
template <class T>
struct StoredOf<T* const> : StoredOf<T*> {};
// How an argument of parameter type T is held during a call (objects as non-const pointers).
template <class T>
using Stored = typename StoredOf<std::remove_reference_t<T>>::type;

template <>
struct Arg<bool> {
  static bool get(lua_State* L, int i, const Site& s) {
    if (lua_type(L, i) != LUA_TBOOLEAN) argError(L, s, i, "boolean");
    return lua_toboolean(L, i) != 0;
  }
  static void push(lua_State* L, bool v) { lua_pushboolean(L, v); }
};

// Specialise with `static constexpr int count = N;` for an enum whose values are 0 .. N-1,
// so that other integers are refused.
template <class E>
struct EnumCount;
template <class E>
concept CountedEnum = requires {
  EnumCount<E>::count;
};

template <class T>
struct Arg<
    T, std::enable_if_t<(std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>>> {
  using Int = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>,
                                          std::type_identity<T>>::type;
  static T get(lua_State* L, int i, const Site& s) {
    if (lua_type(L, i) != LUA_TNUMBER) argError(L, s, i, "integer");
    int isInt = 0;
    lua_Integer v = lua_tointegerx(L, i, &isInt);
    if (!isInt) argProblem(L, s, i, "number has no integer representation");
    if constexpr (std::is_unsigned_v<Int>) {
      if (v < 0 || static_cast<unsigned long long>(v) > std::numeric_limits<Int>::max())
        argProblem(L, s, i, "integer out of range");
    } else {
      if (v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max())
        argProblem(L, s, i, "integer out of range");
    }
    if constexpr (CountedEnum<T>) {
      if (v < 0 || v >= EnumCount<T>::count)
        argProblem(L, s, i, "not one of 0 to " + std::to_string(EnumCount<T>::count - 1));
    }
    return static_cast<T>(static_cast<Int>(v));
  }
  static void push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
};

template <class T>
struct Arg<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static T get(lua_State* L, int i, const Site& s) {
    if (lua_type(L, i) != LUA_TNUMBER) argError(L, s, i, "number");
    return static_cast<T>(lua_tonumber(L, i));
  }
  static void push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
};

template <>
struct Arg<std::string_view> {
  // A view of the Lua string, valid for the call (the argument stays on the stack).
  static std::string_view get(lua_State* L, int i, const Site& s) {
    if (lua_type(L, i) != LUA_TSTRING) argError(L, s, i, "string");
    size_t len = 0;
    const char* p = lua_tolstring(L, i, &len);
    return {p, len};
  }
  static void push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
};

template <>
struct Arg<std::string> {
  static std::string get(lua_State* L, int i, const Site& s) {
    return std::string(Arg<std::string_view>::get(L, i, s));
  }
  static void push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
};

template <>
struct Arg<const char*> {
  static const char* get(lua_State* L, int i, const Site& s) {
    return Arg<std::string_view>::get(L, i, s).data();
  }
  static void push(lua_State* L, const char* v) {
    if (v)
      lua_pushstring(L, v);
    else
      lua_pushnil(L);
  }
};

// Reads and writes the number fields of a table; the table's metamethods are not consulted.
void checkTable(lua_State* L, int i, const Site& s, const char* kind);
void readNumberField(lua_State* L, int table, const char* key, float& out, const Site& s,
                     const char* kind, int arg);
void pushNumberTable(lua_State* L, std::initializer_list<std::pair<const char*, float>> fields);

template <class V, const char* Kind, const auto&... Members>
struct NumberFieldsArg {
  static V get(lua_State* L, int i, const Site& s) {
    checkTable(L, i, s, Kind);
    V v{};
    (readNumberField(L, i, Members.first, v.*(Members.second), s, Kind, i), ...);
    return v;
  }
  static void push(lua_State* L, const V& v) {
    pushNumberTable(L, {{Members.first, v.*(Members.second)}...});
  }
};

namespace kinds {
inline constexpr char kVector2[] = "Vector2";
inline constexpr char kVector3[] = "Vector3";
inline constexpr char kVector4[] = "Vector4";
inline constexpr char kQuaternion[] = "Quaternion";
inline constexpr char kColor[] = "Color";
template <class V>
struct F {
  const char* first;
  float V::*second;
};
inline constexpr F<Vector2> v2x{"x", &Vector2::x}, v2y{"y", &Vector2::y};
inline constexpr F<Vector3> v3x{"x", &Vector3::x}, v3y{"y", &Vector3::y}, v3z{"z", &Vector3::z};
inline constexpr F<Vector4> v4x{"x", &Vector4::x}, v4y{"y", &Vector4::y}, v4z{"z", &Vector4::z},
    v4w{"w", &Vector4::w};
inline constexpr F<Quaternion> qx{"x", &Quaternion::x}, qy{"y", &Quaternion::y},
    qz{"z", &Quaternion::z}, qw{"w", &Quaternion::w};
inline constexpr F<Color> cr{"r", &Color::r}, cg{"g", &Color::g}, cb{"b", &Color::b},
    ca{"a", &Color::a};
}  // namespace kinds

template <>
struct Arg<Vector2> : NumberFieldsArg<Vector2, kinds::kVector2, kinds::v2x, kinds::v2y> {};
template <>
struct Arg<Vector3>
    : NumberFieldsArg<Vector3, kinds::kVector3, kinds::v3x, kinds::v3y, kinds::v3z> {};
template <>
struct Arg<Vector4>
    : NumberFieldsArg<Vector4, kinds::kVector4, kinds::v4x, kinds::v4y, kinds::v4z, kinds::v4w> {};
template <>
struct Arg<Quaternion>
    : NumberFieldsArg<Quaternion, kinds::kQuaternion, kinds::qx, kinds::qy, kinds::qz, kinds::qw> {
};
template <>
struct Arg<Color>
    : NumberFieldsArg<Color, kinds::kColor, kinds::cr, kinds::cg, kinds::cb, kinds::ca> {};

template <class T>
concept BoundObject = std::derived_from<T, Object>;

template <BoundObject T>
struct Arg<T*> {
  static T* get(lua_State* L, int i, const Site& s) {
    const std::type_info* type = nullptr;
    Object* o = objectAt(L, i, s, typeid(T), type);
    if (!o) argProblem(L, s, i, describe(L, i));
    // The usual case, an object of exactly the class asked for, needs no search of the bases.
    if (*type == typeid(T)) return static_cast<T*>(o);
    T* t = castObject<T>(o);
    if (!t) argError(L, s, i, classNameOf(typeid(T)));
    return t;
  }
  static void push(lua_State* L, T* v) { pushObject(L, v, typeid(T)); }
};

template <BoundObject T>
struct Arg<Ref<T>> {
  static Ref<T> get(lua_State* L, int i, const Site& s) { return Ref<T>(Arg<T*>::get(L, i, s)); }
  static void push(lua_State* L, const Ref<T>& v) { pushObject(L, v.get(), typeid(T)); }
};

// Returned only: an object made for Lua, which owns it from then on (see pushOwned).
template <BoundObject T>
struct Arg<std::unique_ptr<T>> {
  static void push(lua_State* L, std::unique_ptr<T> v) { pushOwned(L, std::move(v), typeid(T)); }
};

template <class T>
struct Arg<std::optional<T>> {
  static std::optional<T> get(lua_State* L, int i, const Site& s) {
    if (lua_isnoneornil(L, i)) return std::nullopt;
    return Arg<Stored<T>>::get(L, i, s);
  }
  static void push(lua_State* L, const std::optional<T>& v) {
    if (v)
      Arg<Stored<T>>::push(L, *v);
    else
      lua_pushnil(L);
  }
};

template <class T>
struct Arg<std::vector<T>> {
  static std::vector<T> get(lua_State* L, int i, const Site& s) {
    checkTable(L, i, s, "array");
    std::vector<T> out;
    lua_Unsigned n = lua_rawlen(L, i);
    if (!lua_checkstack(L, 2)) argProblem(L, s, i, "out of stack");
    for (lua_Unsigned k = 1; k <= n; ++k) {
      lua_rawgeti(L, i, static_cast<lua_Integer>(k));
      try {
        out.push_back(Arg<Stored<T>>::get(L, lua_gettop(L), s));
      } catch (...) {
        lua_pop(L, 1);
        argProblem(L, s, i, "element " + std::to_string(k) + " is not a " + kindName<T>());
      }
      lua_pop(L, 1);
    }
    return out;
  }
  static void push(lua_State* L, const std::vector<T>& v) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    for (size_t k = 0; k < v.size(); ++k) {
      Arg<Stored<T>>::push(L, v[k]);
      lua_rawseti(L, -2, static_cast<lua_Integer>(k + 1));
    }
  }
  static void push(lua_State* L, std::vector<T>&& v) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    for (size_t k = 0; k < v.size(); ++k) {
      Arg<Stored<T>>::push(L, std::move(v[k]));
      lua_rawseti(L, -2, static_cast<lua_Integer>(k + 1));
    }
  }
  template <class U>
  static std::string kindName() {
    if constexpr (std::is_same_v<U, std::string>) return "string";
    if constexpr (std::is_arithmetic_v<U>) return "number";
    return "value of the expected kind";
  }
};

// Returned only: several results, in order.
template <class... T>
struct Arg<std::tuple<T...>> {
  static void push(lua_State* L, std::tuple<T...>&& v) {
    std::apply([L](auto&&... x) { (Arg<Stored<T>>::push(L, std::move(x)), ...); }, std::move(v));
  }
};
template <class T>
struct ResultCount {
  static constexpr int value = 1;
};
template <class... T>
struct ResultCount<std::tuple<T...>> {
  static constexpr int value = static_cast<int>(sizeof...(T));
};

// ---- structs as tables -------------------------------------------------------------------

// Specialise with `static constexpr auto fields = std::make_tuple(field("name", &S::name), ...);`
// to pass S as a table.
template <class S>
struct StructFields;

template <class S, class M>
struct StructField {
  const char* name;
  M S::*member;
};
template <class S, class M>
constexpr StructField<S, M> field(const char* name, M S::*member) {
  return {name, member};
}

template <class S>
concept TableStruct = requires {
  StructFields<S>::fields;
};

template <TableStruct S>
struct Arg<S> {
  static S get(lua_State* L, int i, const Site& s) {
    checkTable(L, i, s, "table");
    S out{};
    if (!lua_checkstack(L, 3)) argProblem(L, s, i, "out of stack");
    std::apply([&](const auto&... f) { (readField(L, i, f, out, s), ...); },
               StructFields<S>::fields);
    return out;
  }
  static void push(lua_State* L, const S& v) {
    lua_createtable(L, 0, static_cast<int>(std::tuple_size_v<decltype(StructFields<S>::fields)>));
    std::apply(
        [&](const auto&... f) {
          ((Arg<Stored<decltype(v.*(f.member))>>::push(L, v.*(f.member)),
            lua_setfield(L, -2, f.name)),
           ...);
        },
        StructFields<S>::fields);
  }
  template <class F>
  static void readField(lua_State* L, int i, const F& f, S& out, const Site& s) {
    lua_pushstring(L, f.name);
    lua_rawget(L, i);
    int top = lua_gettop(L);
    if (!lua_isnil(L, top)) {
      using M = Stored<decltype(out.*(f.member))>;
      try {
        out.*(f.member) = Arg<M>::get(L, top, s);
      } catch (const BindingError&) {
        std::string got = describe(L, top);
        lua_pop(L, 1);
        argProblem(L, s, i, std::string("field '") + f.name + "': " + got + " is not accepted");
      }
    }
    lua_pop(L, 1);
  }
};

// ---- callbacks ---------------------------------------------------------------------------

namespace detail {
// A Lua function kept by host code; counted while alive.
struct HeldFunction {
  CodeMethod method;
  explicit HeldFunction(CodeMethod m);
  ~HeldFunction();
  HeldFunction(const HeldFunction&) = delete;
  HeldFunction& operator=(const HeldFunction&) = delete;
};
}  // namespace detail

// What a std::function made from a Lua function holds; found again with target<>().
template <class... A>
struct LuaFunctionCall {
  std::shared_ptr<const detail::HeldFunction> held;
  void operator()(A... a) const {
    // The call may replace the very field that holds this function: keep it alive until done.
    std::shared_ptr<const detail::HeldFunction> keep = held;
    keep->method.invokeWith([&]([[maybe_unused]] lua_State* L) {
      (Arg<Stored<A>>::push(L, a), ...);
      return static_cast<int>(sizeof...(A));
    });
  }
};

// The Lua function behind `fn`, if it was made from one.
template <class... A>
const CodeMethod* heldMethod(const std::function<void(A...)>& fn) {
  auto* call = fn.template target<LuaFunctionCall<A...>>();
  return call ? &call->held->method : nullptr;
}

template <class... A>
struct Arg<std::function<void(A...)>> {
  static std::function<void(A...)> get(lua_State* L, int i, const Site& s) {
    if (lua_isnoneornil(L, i)) return {};
    if (lua_type(L, i) != LUA_TFUNCTION) argError(L, s, i, "function");
    return LuaFunctionCall<A...>{
        std::make_shared<const detail::HeldFunction>(CodeRuntime::functionAt(L, i, s.fn))};
  }
  // The Lua function it was made from; true for a host-made function; nil when empty.
  static void push(lua_State* L, const std::function<void(A...)>& fn) {
    const CodeMethod* m = heldMethod(fn);
    if (m && m->pushTo(L)) return;
    if (fn)
      lua_pushboolean(L, 1);
    else
      lua_pushnil(L);
  }
};

// Empties a static callback slot when the runtime whose function it holds closes, so that
// a slot never keeps a finished game's state alive.
template <class... A>
void releaseOnClose(lua_State* L, std::function<void(A...)>& slot) {
  CodeRuntime::onClose(L, [&slot](lua_State* closing) {
    const CodeMethod* m = heldMethod(slot);
    if (m && m->belongsTo(closing)) slot = nullptr;
  });
}

// ---- calling -----------------------------------------------------------------------------

template <class F>
struct Signature;
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Ret = R;
  using Args = std::tuple<A...>;
};
template <class R, class... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...)> {
  using Ret = R;
  using Args = std::tuple<C*, A...>;
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const> {
  using Ret = R;
  using Args = std::tuple<const C*, A...>;
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) noexcept> : Signature<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const noexcept> : Signature<R (C::*)(A...) const> {};

// What a functor's operator() gives, without its own class.
template <class F>
struct FunctorSignature;
template <class R, class L, class... A>
struct FunctorSignature<R (L::*)(A...) const> {
  using Ret = R;
  using Args = std::tuple<A...>;
};
template <class R, class L, class... A>
struct FunctorSignature<R (L::*)(A...)> {
  using Ret = R;
  using Args = std::tuple<A...>;
};

template <class F, class Enable = void>
struct CallTraits {
  using S = Signature<F>;
};
template <class F>
struct CallTraits<F, std::enable_if_t<std::is_class_v<F>>> {
  using S = FunctorSignature<decltype(&F::operator())>;
};

[[noreturn]] void countError(lua_State* L, const char* fn, int expected, int given);
[[noreturn]] void rethrowNamed(const char* fn);

template <class Ret, class Args, class F, size_t... I>
int callBound(lua_State* L, const F& f, const char* name, std::index_sequence<I...>) {
  constexpr int n = static_cast<int>(sizeof...(I));
  const int given = lua_gettop(L);
  if (given > n) countError(L, name, n, given);
  [[maybe_unused]] const Site site{name};
  // Braced initialisation reads the arguments in order.
  std::tuple<Stored<std::tuple_element_t<I, Args>>...> args{
      Arg<Stored<std::tuple_element_t<I, Args>>>::get(L, static_cast<int>(I) + 1, site)...};
  try {
    if constexpr (std::is_void_v<Ret>) {
      std::invoke(f, std::get<I>(args)...);
      return 0;
    } else {
      if (!lua_checkstack(L, ResultCount<Stored<Ret>>::value + 4))
        throw std::runtime_error("out of Lua stack");
      Arg<Stored<Ret>>::push(L, std::invoke(f, std::get<I>(args)...));
      return ResultCount<Stored<Ret>>::value;
    }
  } catch (const BindingError&) {
    throw;
  } catch (...) {
    rethrowNamed(name);
  }
}

// A host function calling `f` with checked arguments; `name` appears in its errors.
template <class F>
CodeRuntime::HostFunction bind(std::string name, F f) {
  using S = typename CallTraits<F>::S;
  using Args = typename S::Args;
  return [f = std::move(f), name = std::move(name)](lua_State* L) -> int {
    return callBound<typename S::Ret, Args>(L, f, name.c_str(),
                                            std::make_index_sequence<std::tuple_size_v<Args>>{});
  };
}

// ---- tables and classes ------------------------------------------------------------------

// A global table of functions, with optional variables read and written through it.
class Table {
 public:
  Table(lua_State* L, const char* name);
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  ~Table();

  template <class F>
  Table& fn(const char* name, F f) {
    setFunction(methods_, name, bind(qualified(name), std::move(f)));
    return *this;
  }
  // A variable of the table (a static field): Table.name reads it, Table.name = v writes it.
  template <class V>
  Table& var(const char* name, V* variable) {
    setFunction(getters_, name, bind(qualified(name), [variable] { return *variable; }));
    setFunction(setters_, name, bind(qualified(name), [variable](Stored<V> v) { *variable = v; }));
    return *this;
  }
  // A read-only value of the table: Table.name calls `get`, and assigning it is an error, so
  // that game code cannot put a value the host divides by or trusts in its place.
  template <class G>
  Table& constant(const char* name, G get) {
    setFunction(getters_, name, bind(qualified(name), std::move(get)));
    setFunction(setters_, name, [what = qualified(name)](lua_State*) -> int {
      throw BindingError("'" + what + "' is read-only");
    });
    return *this;
  }

 protected:
  struct ForClass {};
  Table(lua_State* L, const char* name, ForClass);
  std::string qualified(const char* member) const { return name_ + "." + member; }
  void setFunction(int table, const char* name, CodeRuntime::HostFunction fn);

  lua_State* L_;
  std::string name_;
  int top_;      // stack height before the tables were pushed
  int methods_;  // stack index of the global table
  int getters_;
  int setters_;
  bool forClass_ = true;
};

namespace detail {
// Copies methods, getters and setters of the bound class `base` into the class being bound.
void inherit(lua_State* L, const std::string& base, int methods, int getters, int setters);
// Makes the class's metatable from its methods, getters and setters tables (stack indices).
void finishClass(lua_State* L, const std::string& metatable, int methods, int getters, int setters);
}  // namespace detail

// A bound class T (an Object): its global table holds its functions and methods
// (obj:Method(...)), and its fields are read and written as obj.field.
// `base` names a class bound before, whose methods and fields T gets too.
template <BoundObject T>
class Class : public Table {
 public:
  Class(lua_State* L, const char* name, const char* base = nullptr) : Table(L, name, ForClass{}) {
    ClassInfo info;
    info.name = name;
    info.metatable = std::string("kl.class.") + name;
    if constexpr (std::derived_from<T, Component>) {
      info.get = [](GameObject* go) -> Component* { return go->getComponent<T>(); };
      // A transform comes with its object and is never added.
      if constexpr (std::is_default_constructible_v<T> && !std::derived_from<T, Transform>)
        info.add = [](GameObject* go) -> Component* { return go->addComponent<T>(); };
    }
    metatable_ = info.metatable;
    registerClass(typeid(T), std::move(info));
    if (base) detail::inherit(L, base, methods_, getters_, setters_);
  }
  ~Class() { detail::finishClass(L_, metatable_, methods_, getters_, setters_); }

  // A method: a member function, or a callable whose first parameter is T*.
  template <class F>
  Class& method(const char* name, F f) {
    setFunction(methods_, name, bind(qualified(name), std::move(f)));
    return *this;
  }
  template <class F>
  Class& fn(const char* name, F f) {
    Table::fn(name, std::move(f));
    return *this;
  }
  // A field, read and written as obj.name.
  template <class M>
  Class& field(const char* name, M T::*member) {
    setFunction(getters_, name,
                bind(qualified(name), [member](T* self) -> const M& { return self->*member; }));
    setFunction(setters_, name, bind(qualified(name), [member](T* self, Stored<M> v) {
                  self->*member = std::move(v);
                }));
    return *this;
  }
  // A read-only property (getter) or a read-write one (property): member functions, or
  // callables taking T*.
  template <class G>
  Class& getter(const char* name, G get) {
    setFunction(getters_, name, bind(qualified(name), std::move(get)));
    return *this;
  }
  template <class G, class S>
  Class& property(const char* name, G get, S set) {
    getter(name, std::move(get));
    setFunction(setters_, name, bind(qualified(name), std::move(set)));
    return *this;
  }

 private:
  std::string metatable_;
};

}  // namespace engine::binding
