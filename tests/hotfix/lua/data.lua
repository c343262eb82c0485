-- The set "kestrel.data": tiny binary XML, formulas, MD5 and RSA.

-- A tiny binary XML document, written field by field:
--   <root><item id="7" name="Ari" formula="2*(3+4)">first</item>
--         <item id="12" name="Bo" formula="10/4"/></root>
local function str(s)
  local n, len = #s, ""
  repeat
    local b = n % 128
    n = n // 128
    len = len .. string.char(n > 0 and b + 128 or b)
  until n == 0
  return len .. s
end
local function u16(v) return string.pack("<I2", v) end
local function i32(v) return string.pack("<i4", v) end
local function pool(list)
  local out = i32(#list)
  for _, s in ipairs(list) do out = out .. str(s) end
  return out
end
local heroes = table.concat({
  u16(2),
  u16(0), str("root"), u16(0),
  u16(1), str("item"), u16(3), str("id"), str("name"), str("formula"), "\0\1\1",
  u16(3),
  u16(0), u16(0), u16(2), u16(1), u16(2), "\0",
  u16(1), u16(1), u16(0), i32(0), i32(0), i32(1), "\1", i32(2),
  u16(2), u16(1), u16(0), i32(1), i32(3), i32(4), "\0",
  pool({"Ari", "2*(3+4)", "first", "Bo", "10/4"}),
  pool({"7", "12"}),
})

test("documents load and answer queries", function()
  local doc, err = TbXml.Load(heroes)
  expectTrue(doc, "loaded: " .. tostring(err))
  local items = doc:GetNodes("root/item")
  expectEq(#items, 2)
  expectEq(items[1]:GetIntValue("id"), 7)
  expectEq(items[2]:GetStringValue("name"), "Bo")
  expectEq(items[1]:GetText(), "first")
  expectEq(items[2]:GetValue("missing"), nil)
  expectEq(items[2]:GetIntValue("missing", -1), -1, "a default")
  expectEq(table.concat(items[1]:GetKeyList(), ","), "id,name,formula")
  expectEq(#doc:GetNodes("root/nothing"), 0)
  doc:Destroy()
  expectEq(items[1]:GetIntValue("id", -5), -5, "a node of a destroyed document reads as empty")
end)

test("a node keeps its document alive after the document's value is gone", function()
  local items = TbXml.Load(heroes):GetNodes("root/item")
  collectgarbage()
  collectgarbage()
  expectEq(items[1]:GetStringValue("name"), "Ari")
end)

test("malformed documents answer nil and the reason", function()
  local cases = {"", heroes:sub(1, 20), heroes:sub(1, -2)}
  for i, bytes in ipairs(cases) do
    local doc, err = TbXml.Load(bytes)
    expectEq(doc, nil, "case " .. i)
    expectEq(type(err), "string", "case " .. i .. " reason")
  end
  expectError(function() TbXml.Load() end, "bad argument #1 to 'TbXml.Load'", "string expected, got no value")
  expectError(function() TbXmlNode.GetText({}) end, "bad argument #1 to 'TbXmlNode.GetText'")
end)

test("formulas from the table are evaluated", function()
  local items = TbXml.Load(heroes):GetNodes("root/item")
  expectEq(NBolan.Calucate(items[1]:GetStringValue("formula")), 14)
  expectEq(NBolan.Calucate(items[2]:GetStringValue("formula")), 2.5)
  expectEq(NBolan.TryCalucate("2*"), nil, "a malformed formula")
  expectEq(NBolan.TryCalucate("0-1"), -1, "a real -1")
  expectEq(NBolan.Calucate("1+"), -1, "an error")
  expectError(function() NBolan.Calucate(nil) end, "bad argument #1 to 'NBolan.Calucate'")
end)

test("MD5 forms and an RSA round trip", function()
  expectEq(GlobalUtil.GetMD5String("abc"), "900150983CD24FB0D6963F7D28E17F72")
  expectEq(GlobalUtil.GetMd5Upper("abc"), "90150983CD24FB0D6963F7D28E17F72", "bytes without leading zeros")
  expectEq(GlobalUtil.GetMd5Lower("abc"), "90150983cd24fb0d6963f7d28e17f72")
  local public, private = Test.rsaKeyPair()
  local cipher = GlobalUtil.Encrypt("秘密 text", public)
  expectEq(type(cipher), "string")
  expectEq(GlobalUtil.Decrypt(cipher, private), "秘密 text")
  local none, why = GlobalUtil.Decrypt(cipher, public)
  expectEq(none, nil, "a public key does not decrypt")
  expectEq(type(why), "string")
  expectTrue(not why:find(public:sub(1, 20), 1, true), "the reason does not hold the key")
  expectError(function() GlobalUtil.Encrypt("x") end, "bad argument #2 to 'GlobalUtil.Encrypt'")
end)
