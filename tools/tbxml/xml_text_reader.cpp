/*
 * Parses XML text strictly by hand and uses pugixml only for the tree it fills. ReadXmlText brings
 * UTF-16 or Latin-1 bytes to UTF-8, then a Reader moves a Cursor through the prolog, the root
 * element and what follows it. A failing step stores its message through Fail and returns false,
 * which the callers pass straight up. Started elements sit on the open_ stack, so nested elements
 * need no recursion; only entity expansion recurses, limited by the list of active entities. After
 * a failure the tree is emptied, so the caller gets a whole document or an error.
 */
#include "xml_text_reader.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/GlobalUtil.h"
#include "xml_chars.h"

namespace tbxmltool {

namespace {

// Entities within entities: deeper than this is refused, as is more text than this produced
// by expanding references, so that a few declarations cannot ask for gigabytes.
constexpr size_t kMaxEntityDepth = 64;
constexpr size_t kMaxExpandedBytes = size_t{32} << 20;

// An unparsed entity is marked external too, because NDATA is read only after an external
// identifier. FindEntity therefore tests `unparsed` first to give the more exact message.
struct Entity {
  std::string text;  // the replacement text; empty for an external one
  bool external = false;
  bool unparsed = false;
};

// One text being read: the document itself, or an entity's replacement text.
struct Cursor {
  // Only a view: the document's buffer or the entity in entities_ must outlive the cursor.
  std::string_view text;
  size_t pos = 0;
  // The document's line ends read as line feeds; an entity's text was read so already, and a
  // carriage return in it came from a reference.
  bool lineEnds = true;
  bool AtEnd() const { return pos >= text.size(); }
  // substr throws when its position is past the end, so `pos` may reach text.size() but must not
  // go beyond it.
  bool StartsWith(std::string_view s) const { return text.substr(pos).starts_with(s); }
  // At the end this gives a zero character, which matches no quote or markup character. A zero
  // byte in the text looks the same, so loops ask AtEnd to tell the two apart.
  char Peek() const { return pos < text.size() ? text[pos] : '\0'; }
};

// Character data between two pieces of markup.
struct CharRun {
  // One run is passed by reference through nested entity expansions, so a&e;b with e standing for
  // x makes the single text "axb" and not three pieces.
  std::string text;
  bool onlyLiteralSpace = true;  // nothing but white space written as such
};

// Does not check its argument: callers pass code points that were decoded or tested before. U+20AC
// becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The five entities every document has; each stands for its character as it is.
std::string_view builtInEntity(std::string_view name) {
  // An empty result means that the name is not one of the five, which works because none of them
  // stands for an empty text.
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "amp") return "&";
  if (name == "apos") return "'";
  if (name == "quot") return "\"";
  return {};
}

std::string hex(char32_t c) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // Four digits up to U+FFFF and six above it: 0x1F gives 001F and 0x1FFFF gives 01FFFF.
  for (int shift = c > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) out += digits[(c >> shift) & 0xF];
  return out;
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// What the bytes were before they were read as UTF-8.
enum class SourceEncoding { Utf8, Utf16, Latin1 };

// Tells whether a declared encoding name agrees with how the bytes were really decoded. US-ASCII
// goes with UTF-8 because its bytes mean the same there.
bool declaredAs(SourceEncoding source, std::string_view name) {
  auto any = [&](std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
      if (equalsIgnoringCase(name, n)) return true;
    return false;
  };
  switch (source) {
    case SourceEncoding::Utf8:
      return any({"UTF-8", "US-ASCII"});
    case SourceEncoding::Utf16:
      return any({"UTF-16", "UTF-16LE", "UTF-16BE"});
    case SourceEncoding::Latin1:
      return any({"ISO-8859-1", "ISO_8859-1", "latin1"});
  }
  return false;
}

class Reader {
 public:
  Reader(std::string_view text, SourceEncoding source, pugi::xml_document& doc)
      : document_{text}, source_(source), doc_(doc) {}

  bool ReadDocument();
  const std::string& error() const { return error_; }

 private:
  // Records the error at `at` in `c`; inside an entity, the place is the reference to it.
  bool Fail(const std::string& what, const Cursor& c, size_t at);
  bool Fail(const std::string& what, const Cursor& c) { return Fail(what, c, c.pos); }

  // The next character, line ends read as one line feed; false at the end or for a character
  // XML does not allow.
  bool NextChar(Cursor& c, char32_t& out);
  bool SkipSpace(Cursor& c);  // true when there was any
  bool Expect(Cursor& c, std::string_view s, const char* what);
  bool ReadName(Cursor& c, std::string& out, const char* what);
  bool ReadQuoted(Cursor& c, std::string& out, const char* what);
  bool ReadCharReference(Cursor& c, char32_t& out);   // at "&#"
  bool ReadEntityName(Cursor& c, std::string& name);  // at "&", up to and past ";"
  const Entity* FindEntity(const std::string& name, const Cursor& c, size_t at);

  bool ReadXmlDeclaration(Cursor& c);
  bool ReadMisc(Cursor& c, pugi::xml_node parent, bool& read);
  bool ReadComment(Cursor& c, pugi::xml_node parent);
  bool ReadInstruction(Cursor& c, pugi::xml_node parent);
  bool ReadDoctype(Cursor& c);
  bool ReadEntityDeclaration(Cursor& c);
  bool SkipDeclaration(Cursor& c);

  bool ReadStartTag(Cursor& c);
  bool ReadAttributeValue(Cursor& c, std::string& out);
  bool AppendAttributeText(Cursor& c, char quote, std::string& out);
  bool ReadContent(Cursor& c, bool inEntity, CharRun& run);
  bool ReadEndTag(Cursor& c, size_t base, bool inEntity);
  bool ReadCdata(Cursor& c);
  bool ExpandInContent(const std::string& name, const Cursor& c, size_t at, CharRun& run);
  void Flush(CharRun& run);

  // Fail tells this cursor from an entity's by its address, so it has to be passed by reference.
  // An error reported through a copy during an expansion would be placed at the entity reference.
  Cursor document_;
  SourceEncoding source_;
  pugi::xml_document& doc_;
  // Elements written as <a/> are not put here. The stack is empty before the root starts and again
  // once it has ended.
  std::vector<pugi::xml_node> open_;  // elements started and not yet ended
  std::unordered_map<std::string, Entity> entities_;
  struct Active {
    std::string name;
    size_t referenceAt;  // in the document
  };
  // Serves three purposes: finding an entity that refers to itself, limiting the nesting, and
  // placing errors at a position in the document.
  std::vector<Active> active_;  // entities being expanded, outermost first
  // A total for the whole document that is not lowered when an expansion ends, so many small
  // references count as much as one large one.
  size_t expanded_ = 0;
  std::string error_;
};

bool Reader::Fail(const std::string& what, const Cursor& c, size_t at) {
  // The first failure is kept, and a later call only passes false on.
  if (!error_.empty()) return false;
  // Inside an entity the place in the document is the reference to it.
  size_t offset = active_.empty() || &c == &document_ ? at : active_.front().referenceAt;
  // Line and column are counted only when an error occurs. UTF-8 continuation bytes do not move
  // the column, so a two-byte letter is one column but two bytes. The positions are those of the
  // UTF-8 text the reader was given.
  size_t line = 1, column = 1;
  std::string_view text = document_.text;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  error_ = GlobalUtil::StringBuilder(what, " (line ", line, ", column ", column, ", byte ", offset);
  if (!active_.empty())
    error_ += GlobalUtil::StringBuilder(", in entity &", active_.back().name, ";");
  error_ += ")";
  return false;
}

// The step for characters that are kept or must be checked. It combines the UTF-8 test, the XML
// character test and the line-end rule, so code that moves `pos` directly has to know what it
// skips.
bool Reader::NextChar(Cursor& c, char32_t& out) {
  if (c.AtEnd()) return Fail("the text ends early", c);
  size_t at = c.pos;
  if (!NextCodePoint(c.text, c.pos, out)) return Fail("the text is not well-formed UTF-8", c);
  // Refusing U+0000 also matters later: values reach pugixml through c_str(), which would cut them
  // at a zero character.
  if (!IsXmlChar(out)) {
    // NextCodePoint has already stepped past the character, so the position is set back for the
    // error to point at it.
    c.pos = at;
    return Fail(GlobalUtil::StringBuilder("character U+", hex(out), " is not allowed in XML"), c);
  }
  // A return with or without a following line feed reads as one line feed: a, CR, LF, b, CR, c
  // becomes a, LF, b, LF, c.
  if (out == '\r' && c.lineEnds) {
    if (c.Peek() == '\n') ++c.pos;
    out = '\n';
  }
  return true;
}

bool Reader::SkipSpace(Cursor& c) {
  size_t start = c.pos;
  while (!c.AtEnd() && IsXmlSpace(c.Peek())) ++c.pos;
  return c.pos > start;
}

bool Reader::Expect(Cursor& c, std::string_view s, const char* what) {
  if (!c.StartsWith(s)) return Fail(GlobalUtil::StringBuilder("expected \"", s, "\" ", what), c);
  c.pos += s.size();
  return true;
}

// Leaves the cursor alone when no name starts here, so the error points at the offending
// character.
bool Reader::ReadName(Cursor& c, std::string& out, const char* what) {
  size_t start = c.pos, pos = c.pos;
  char32_t ch = 0;
  if (!NextCodePoint(c.text, pos, ch) || !IsNameStartChar(ch))
    return Fail(GlobalUtil::StringBuilder("expected ", what), c);
  // `pos` runs one character ahead, and `end` stays after the last one accepted. In ab= the name
  // ends at 2 and the = is left for the caller. An ill-formed byte also just ends the name, and
  // the next read reports it.
  size_t end = pos;
  while (NextCodePoint(c.text, pos, ch) && IsNameChar(ch)) end = pos;
  c.pos = end;
  out.assign(c.text.substr(start, end - start));
  return true;
}

// A literal in a declaration: any allowed characters up to the same quote.
bool Reader::ReadQuoted(Cursor& c, std::string& out, const char* what) {
  char quote = c.Peek();
  if (quote != '"' && quote != '\'') return Fail(GlobalUtil::StringBuilder("expected ", what), c);
  size_t start = c.pos++;
  out.clear();
  // At the end of the text Peek gives a zero character and not the quote, so the loop is entered
  // and the check inside reports the literal as unclosed, at its opening quote.
  while (c.Peek() != quote) {
    char32_t ch = 0;
    if (c.AtEnd()) return Fail(GlobalUtil::StringBuilder(what, " is not closed"), c, start);
    if (!NextChar(c, ch)) return false;
    appendUtf8(out, ch);
  }
  ++c.pos;
  return true;
}

bool Reader::ReadCharReference(Cursor& c, char32_t& out) {
  size_t start = c.pos;
  // Steps over "&#", which the caller has already seen.
  c.pos += 2;
  // Only a small x starts a hexadecimal reference. A capital X is taken as a digit and refused.
  bool hex = c.Peek() == 'x';
  if (hex) ++c.pos;
  uint64_t value = 0;
  size_t digits = 0;
  for (; !c.AtEnd() && c.Peek() != ';'; ++c.pos, ++digits) {
    char d = c.Peek();
    int v = d >= '0' && d <= '9'          ? d - '0'
            : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
            : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                          : -1;
    if (v < 0) return Fail("a character reference holds something other than digits", c, start);
    // For &#x41; the value goes from 4 to 4 * 16 + 1 = 65, the letter A.
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(v);
    if (value > 0x10FFFF) value = 0x110000;  // stays out of range however many digits follow
  }
  // No digits covers both &#; and &#x;.
  if (c.AtEnd() || digits == 0)
    return Fail("a character reference is not closed by \";\"", c, start);
  ++c.pos;
  // Refuses &#0;, surrogates and the out-of-range value that too large a number was set to.
  if (!IsXmlChar(static_cast<char32_t>(value)))
    return Fail("a character reference names a character XML does not allow", c, start);
  out = static_cast<char32_t>(value);
  return true;
}

bool Reader::ReadEntityName(Cursor& c, std::string& name) {
  // Remembers the place of the "&" for the error about a missing semicolon, and steps past it.
  size_t start = c.pos++;
  if (!ReadName(c, name, "a name after \"&\" (a literal & is written &amp;)")) return false;
  if (c.Peek() != ';') return Fail("an entity reference is not closed by \";\"", c, start);
  ++c.pos;
  return true;
}

// Finds an entity that may be expanded at this point, or records why it may not and returns null.
// It also charges the text to the total, so it should be called once for each expansion, before
// the entity is added to active_.
const Entity* Reader::FindEntity(const std::string& name, const Cursor& c, size_t at) {
  auto it = entities_.find(name);
  if (it == entities_.end()) {
    Fail(GlobalUtil::StringBuilder("the entity &", name, "; is not declared"), c, at);
    return nullptr;
  }
  const Entity& e = it->second;
  if (e.unparsed) {
    Fail(GlobalUtil::StringBuilder("the unparsed entity &", name, "; cannot be referenced"), c, at);
    return nullptr;
  }
  if (e.external) {
    Fail(GlobalUtil::StringBuilder("the entity &", name,
                                   "; is external: its text is not in the document"),
         c, at);
    return nullptr;
  }
  // Catches indirect loops too: if a names b and b names a, then a is still active when b's text
  // is read.
  for (const Active& a : active_)
    if (a.name == name) {
      Fail(GlobalUtil::StringBuilder("the entity &", name, "; refers to itself"), c, at);
      return nullptr;
    }
  // With 64 entities active, a reference to a further one inside them is refused.
  if (active_.size() >= kMaxEntityDepth) {
    Fail(GlobalUtil::StringBuilder("entities nest more than ", kMaxEntityDepth, " deep"), c, at);
    return nullptr;
  }
  // Only the entity's own text is charged. Entities it refers to are charged as they are reached,
  // so the total follows the real expansion, and the limit is tested before any of this text is
  // read.
  expanded_ += e.text.size();
  if (expanded_ > kMaxExpandedBytes) {
    Fail(GlobalUtil::StringBuilder("entity references expand to more than ",
                                   kMaxExpandedBytes >> 20, " MiB"),
         c, at);
    return nullptr;
  }
  return &e;
}

bool Reader::ReadDocument() {
  // Entered before the document is read. Later declarations use emplace, which does not replace an
  // existing entry, so a document cannot give these names another meaning.
  for (const char* name : {"lt", "gt", "amp", "apos", "quot"})
    entities_[name].text = builtInEntity(name);
  // A reference and not a copy, as Fail compares addresses.
  Cursor& c = document_;
  if (c.StartsWith("\xEF\xBB\xBF")) c.pos += 3;
  // A zero byte in the first two is no UTF-8 text: most likely UTF-16 without its mark.
  if (c.text.size() - c.pos >= 2 && (c.text[c.pos] == '\0' || c.text[c.pos + 1] == '\0'))
    return Fail("the text is UTF-16 without a byte-order mark", c);
  // The white space test keeps <?xml-stylesheet out of here; that is an ordinary instruction and
  // is left to ReadMisc.
  if (c.StartsWith("<?xml") && c.pos + 5 < c.text.size() && IsXmlSpace(c.text[c.pos + 5]) &&
      !ReadXmlDeclaration(c))
    return false;
  bool doctype = false;
  // Takes white space, comments, instructions and at most one document type in any order, until a
  // pass finds none of them. What stands there must then be the root element.
  for (;;) {
    bool read = false;
    if (!ReadMisc(c, doc_, read)) return false;
    if (read) continue;
    if (c.StartsWith("<!DOCTYPE")) {
      if (doctype) return Fail("a second document type declaration", c);
      doctype = true;
      if (!ReadDoctype(c)) return false;
      continue;
    }
    break;
  }
  if (c.AtEnd()) return Fail("no root element", c);
  if (c.Peek() != '<') return Fail("text before the root element", c);
  if (!ReadStartTag(c)) return false;
  CharRun run;
  // A root written as <a/> leaves open_ empty and has no content to read. ReadContent relies on at
  // least one open element, since it subtracts one from the count.
  if (!open_.empty() && !ReadContent(c, false, run)) return false;
  for (;;) {
    bool read = false;
    if (!ReadMisc(c, doc_, read)) return false;
    if (!read) break;
  }
  if (!c.AtEnd()) {
    // A "<" starts a second element here, except in "<!", which is reported as other content.
    // Comments were taken by the loop above.
    return Fail(c.Peek() == '<' && !c.StartsWith("<!") ? "a second root element"
                                                       : "content after the root element",
                c);
  }
  return true;
}

bool Reader::ReadXmlDeclaration(Cursor& c) {
  size_t start = c.pos;
  // Steps over "<?xml"; the white space after it is taken in the loop, which needs it before each
  // setting.
  c.pos += 5;
  pugi::xml_node decl = doc_.append_child(pugi::node_declaration);
  decl.set_name("xml");
  const char* order[] = {"version", "encoding", "standalone"};
  size_t next = 0;
  for (;;) {
    bool spaced = SkipSpace(c);
    if (c.StartsWith("?>")) break;
    if (!spaced) return Fail("expected \"?>\" to end the XML declaration", c);
    std::string name, value;
    size_t at = c.pos;
    if (!ReadName(c, name, "a setting of the XML declaration")) return false;
    // The search starts at the setting after the last one read, so the three can come only in
    // order and once each. After "standalone" `next` is 3, so a following "encoding" finds no slot
    // and is refused. The other test makes "version" come first.
    size_t slot = next;
    while (slot < 3 && name != order[slot]) ++slot;
    if (slot == 3 || (next == 0 && slot != 0))
      return Fail(GlobalUtil::StringBuilder("the XML declaration cannot hold \"", name, "\" here"),
                  c, at);
    next = slot + 1;
    SkipSpace(c);
    if (!Expect(c, "=", "after a setting of the XML declaration")) return false;
    SkipSpace(c);
    if (!ReadQuoted(c, value, "a quoted value")) return false;
    bool good = true;
    if (slot == 0) {
      // Accepts "1." followed by digits only, such as 1.0 or 1.1. The size test refuses a bare
      // "1.", in which no digit follows.
      good = value.size() > 2 && value.starts_with("1.") &&
             value.find_first_not_of("0123456789", 2) == std::string::npos;
    } else if (slot == 1) {
      // The bytes were decoded before the declaration was read, so a name that disagrees would
      // mean the characters were read wrongly.
      if (!declaredAs(source_, value))
        return Fail(GlobalUtil::StringBuilder(
                        "the text says it is ", value,
                        "; UTF-8, UTF-16 with a byte-order mark and ISO-8859-1 are read"),
                    c, at);
    } else {
      good = value == "yes" || value == "no";
    }
    if (!good)
      return Fail(GlobalUtil::StringBuilder("\"", value, "\" is not a ", name, " XML knows"), c,
                  at);
    decl.append_attribute(name.c_str()).set_value(value.c_str());
  }
  if (next == 0) return Fail("the XML declaration has no version", c, start);
  c.pos += 2;
  return true;
}

// A comment, processing instruction or white space, outside the root element.
bool Reader::ReadMisc(Cursor& c, pugi::xml_node parent, bool& read) {
  // Tells the caller whether the cursor moved. At most one comment or instruction is taken per
  // call, so callers repeat it until this stays false.
  read = SkipSpace(c);
  if (c.StartsWith("<!--")) {
    read = true;
    return ReadComment(c, parent);
  }
  if (c.StartsWith("<?")) {
    read = true;
    return ReadInstruction(c, parent);
  }
  return true;
}

bool Reader::ReadComment(Cursor& c, pugi::xml_node parent) {
  size_t start = c.pos;
  c.pos += 4;
  std::string text;
  for (;;) {
    if (c.AtEnd()) return Fail("a comment is not closed by \"-->\"", c, start);
    if (c.StartsWith("--")) {
      // XML forbids two hyphens inside a comment, so one that ends in "--->" is refused as well.
      if (!c.StartsWith("-->")) return Fail("\"--\" inside a comment", c);
      c.pos += 3;
      break;
    }
    char32_t ch = 0;
    if (!NextChar(c, ch)) return false;
    appendUtf8(text, ch);
  }
  // The document type passes an empty node: comments there are checked like others but not stored.
  if (parent) parent.append_child(pugi::node_comment).set_value(text.c_str());
  return true;
}

bool Reader::ReadInstruction(Cursor& c, pugi::xml_node parent) {
  size_t start = c.pos;
  c.pos += 2;
  std::string target, text;
  if (!ReadName(c, target, "the target of a processing instruction")) return false;
  // The name is reserved in any letter case. A real declaration that comes after a blank line or a
  // comment ends up here too.
  if (equalsIgnoringCase(target, "xml"))
    return Fail("an XML declaration that is not at the start of the text", c, start);
  if (!c.StartsWith("?>")) {
    // White space separates target and text and belongs to neither, so it is not stored.
    if (!SkipSpace(c)) return Fail("expected white space after the instruction's target", c);
    while (!c.StartsWith("?>")) {
      char32_t ch = 0;
      if (c.AtEnd()) return Fail("a processing instruction is not closed by \"?>\"", c, start);
      if (!NextChar(c, ch)) return false;
      appendUtf8(text, ch);
    }
  }
  c.pos += 2;
  if (parent) {
    pugi::xml_node pi = parent.append_child(pugi::node_pi);
    pi.set_name(target.c_str());
    pi.set_value(text.c_str());
  }
  return true;
}

bool Reader::ReadDoctype(Cursor& c) {
  size_t start = c.pos;
  // Steps over "<!DOCTYPE".
  c.pos += 9;
  std::string name, literal;
  if (!SkipSpace(c)) return Fail("expected white space after \"<!DOCTYPE\"", c);
  if (!ReadName(c, name, "the root element's name in the document type")) return false;
  bool spaced = SkipSpace(c);
  // The identifiers are checked for form and then dropped: nothing they point to is loaded.
  if (spaced && (c.StartsWith("SYSTEM") || c.StartsWith("PUBLIC"))) {
    bool isPublic = c.StartsWith("PUBLIC");
    c.pos += 6;
    if (!SkipSpace(c)) return Fail("expected white space after SYSTEM or PUBLIC", c);
    if (!ReadQuoted(c, literal, "a quoted identifier")) return false;
    if (isPublic) {
      if (!SkipSpace(c)) return Fail("expected white space before the system identifier", c);
      if (!ReadQuoted(c, literal, "a quoted system identifier")) return false;
    }
    SkipSpace(c);
  }
  if (c.Peek() == '[') {
    ++c.pos;
    // Each pass reads one declaration, comment or instruction until the closing bracket. Entity
    // declarations are the only ones that leave something behind, in entities_.
    for (;;) {
      SkipSpace(c);
      if (c.AtEnd())
        return Fail("the document type's declarations are not closed by \"]\"", c, start);
      if (c.Peek() == ']') {
        ++c.pos;
        break;
      }
      bool ok = true;
      if (c.StartsWith("<!--"))
        ok = ReadComment(c, pugi::xml_node());
      else if (c.StartsWith("<?"))
        ok = ReadInstruction(c, pugi::xml_node());
      else if (c.StartsWith("<!ENTITY"))
        ok = ReadEntityDeclaration(c);
      else if (c.StartsWith("<!ELEMENT") || c.StartsWith("<!NOTATION"))
        ok = SkipDeclaration(c);
      else if (c.StartsWith("<!ATTLIST"))
        ok = Fail(
            "attribute-list declarations are not read: their defaults and types would "
            "change attribute values",
            c);
      else if (c.Peek() == '%')
        ok = Fail("parameter entity references are not read", c);
      else
        ok = Fail("expected a declaration in the document type", c);
      if (!ok) return false;
    }
    SkipSpace(c);
  }
  if (!Expect(c, ">", "to end the document type")) return false;
  // Only the name is stored; the entities are already expanded wherever the tree holds their text.
  doc_.append_child(pugi::node_doctype).set_value(name.c_str());
  return true;
}

bool Reader::ReadEntityDeclaration(Cursor& c) {
  // Steps over "<!ENTITY".
  c.pos += 8;
  if (!SkipSpace(c)) return Fail("expected white space after \"<!ENTITY\"", c);
  if (c.Peek() == '%') return Fail("parameter entities are not read", c);
  std::string name;
  if (!ReadName(c, name, "the entity's name")) return false;
  if (!SkipSpace(c)) return Fail("expected white space after the entity's name", c);
  Entity entity;
  if (c.StartsWith("SYSTEM") || c.StartsWith("PUBLIC")) {
    bool isPublic = c.StartsWith("PUBLIC");
    std::string literal;
    c.pos += 6;
    // Declaring an external entity is accepted. Its text stays empty, and FindEntity refuses a
    // reference to it, so nothing is dropped silently.
    entity.external = true;
    if (!SkipSpace(c)) return Fail("expected white space after SYSTEM or PUBLIC", c);
    if (!ReadQuoted(c, literal, "a quoted identifier")) return false;
    if (isPublic) {
      if (!SkipSpace(c)) return Fail("expected white space before the system identifier", c);
      if (!ReadQuoted(c, literal, "a quoted system identifier")) return false;
    }
    // NDATA must be set off by white space. Without the word, the declaration goes on to its ">"
    // as an ordinary external entity.
    if (SkipSpace(c) && c.StartsWith("NDATA")) {
      c.pos += 5;
      std::string notation;
      if (!SkipSpace(c)) return Fail("expected white space after NDATA", c);
      if (!ReadName(c, notation, "a notation name")) return false;
      entity.unparsed = true;
    }
  } else {
    // Character references are replaced now; entity references stay, to be expanded where
    // the entity is used.
    char quote = c.Peek();
    if (quote != '"' && quote != '\'') return Fail("expected the entity's quoted text", c);
    size_t literalAt = c.pos++;
    // Only a quote written as such ends the text. One written as &#34; is taken whole by
    // ReadCharReference and becomes part of the value.
    while (c.Peek() != quote) {
      if (c.AtEnd()) return Fail("the entity's text is not closed", c, literalAt);
      char32_t ch = 0;
      if (c.Peek() == '%') return Fail("parameter entity references are not read", c);
      if (c.StartsWith("&#")) {
        if (!ReadCharReference(c, ch)) return false;
        // A character brought in this way counts as markup once the entity is used in content:
        // &#60;b/> is stored as <b/> and later read as an element.
        appendUtf8(entity.text, ch);
      } else if (c.Peek() == '&') {
        std::string reference;
        size_t at = c.pos;
        if (!ReadEntityName(c, reference)) return false;
        // Copied with its "&" and ";" and not looked up, so an entity may name one that is
        // declared further down.
        entity.text += c.text.substr(at, c.pos - at);
      } else {
        if (!NextChar(c, ch)) return false;
        appendUtf8(entity.text, ch);
      }
    }
    ++c.pos;
  }
  SkipSpace(c);
  if (!Expect(c, ">", "to end the entity declaration")) return false;
  // The first declaration binds; the five built in stay as they are.
  entities_.emplace(name, std::move(entity));
  return true;
}

// A declaration that changes nothing the encoder keeps: up to its ">", quotes respected.
bool Reader::SkipDeclaration(Cursor& c) {
  size_t start = c.pos;
  // Holds the quote that is open, or 0 outside quotes. A ">" inside quotes does not end the
  // declaration, and the other kind of quote is plain text there.
  char quote = 0;
  for (;;) {
    if (c.AtEnd()) return Fail("a declaration is not closed by \">\"", c, start);
    char ch = c.Peek();
    if (quote) {
      if (ch == quote) quote = 0;
    } else if (ch == '"' || ch == '\'') {
      quote = ch;
    } else if (ch == '>') {
      ++c.pos;
      return true;
    }
    char32_t any = 0;
    // Steps by whole characters, so forbidden ones are refused even in a declaration whose content
    // is dropped.
    if (!NextChar(c, any)) return false;
  }
}

// Adds the element to the tree and, unless it closes itself, to open_. Its content is left to the
// loop in ReadContent.
bool Reader::ReadStartTag(Cursor& c) {
  ++c.pos;  // "<"
  std::string name;
  if (!ReadName(c, name, "an element name after \"<\"")) return false;
  pugi::xml_node parent = open_.empty() ? pugi::xml_node(doc_) : open_.back();
  // Attached before its attributes are read. If one of them is refused the tree is left
  // incomplete, and ReadXmlText empties it.
  pugi::xml_node element = parent.append_child(name.c_str());
  // The first 16 names are compared one by one. When the 16th is stored they all go into `seen`,
  // and from the 17th on only the set is asked, so a tag with thousands of attributes does not
  // take quadratic time.
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;  // only for elements with many attributes
  for (;;) {
    bool spaced = SkipSpace(c);
    if (c.StartsWith("/>")) {
      c.pos += 2;
      return true;
    }
    if (c.Peek() == '>') {
      ++c.pos;
      open_.push_back(element);
      return true;
    }
    if (c.AtEnd())
      return Fail(GlobalUtil::StringBuilder("the start tag <", name, "> is not closed"), c);
    // Tested after the two endings, which need no space before them. It refuses a="1"b="2".
    if (!spaced)
      return Fail(
          GlobalUtil::StringBuilder("expected white space, \">\" or \"/>\" in <", name, ">"), c);
    size_t at = c.pos;
    std::string attribute, value;
    if (!ReadName(c, attribute, "an attribute name")) return false;
    bool repeated = false;
    if (names.size() < 16) {
      for (const std::string& n : names) repeated = repeated || n == attribute;
      names.push_back(attribute);
      if (names.size() == 16) seen.insert(names.begin(), names.end());
    } else {
      repeated = !seen.insert(attribute).second;
    }
    // XML allows each attribute once; keeping either value would lose the other.
    if (repeated)
      return Fail(GlobalUtil::StringBuilder("the attribute \"", attribute, "\" is given twice in <",
                                            name, ">"),
                  c, at);
    SkipSpace(c);
    if (!Expect(c, "=", "after an attribute name")) return false;
    SkipSpace(c);
    if (!ReadAttributeValue(c, value)) return false;
    element.append_attribute(attribute.c_str()).set_value(value.c_str());
  }
}

bool Reader::ReadAttributeValue(Cursor& c, std::string& out) {
  char quote = c.Peek();
  if (quote != '"' && quote != '\'') return Fail("expected a quoted attribute value", c);
  size_t start = c.pos++;
  out.clear();
  if (!AppendAttributeText(c, quote, out)) return false;
  // AppendAttributeText stops at the quote or at the end of the text, and only this check tells
  // the two apart.
  if (c.AtEnd()) return Fail("an attribute value is not closed", c, start);
  ++c.pos;
  return true;
}

// An attribute value up to `quote` (or to the end of an entity's text when 0), normalized
// as XML says: white space written as such reads as a space, references as what they name.
bool Reader::AppendAttributeText(Cursor& c, char quote, std::string& out) {
  // In an entity's text `quote` is 0, so quotes there are ordinary characters and cannot end the
  // value around the reference.
  while (!c.AtEnd() && !(quote && c.Peek() == quote)) {
    char ch = c.Peek();
    if (ch == '<') return Fail("\"<\" in an attribute value (written &lt;)", c);
    if (c.StartsWith("&#")) {
      char32_t ref = 0;
      if (!ReadCharReference(c, ref)) return false;
      // Added as it is, without the change to a space below: &#10; stays a line feed while a typed
      // one becomes a space.
      appendUtf8(out, ref);
    } else if (ch == '&') {
      size_t at = c.pos;
      std::string name;
      if (!ReadEntityName(c, name)) return false;
      // Handled before FindEntity and not read again as text, so &lt; adds a "<" without meeting
      // the test that refuses one.
      if (std::string_view b = builtInEntity(name); !b.empty()) {
        out += b;
        continue;
      }
      const Entity* e = FindEntity(name, c, at);
      if (!e) return false;
      // `at` is a place in the document only at the outermost level. Deeper entities take over the
      // first one's place, so an error has a line the user can find.
      active_.push_back({name, active_.empty() ? at : active_.front().referenceAt});
      // The text was normalized when it was declared, so line ends are not folded a second time.
      // The view into entities_ stays good because declarations are read only before the root
      // element.
      Cursor inner{e->text, 0, false};
      bool ok = AppendAttributeText(inner, 0, out);
      active_.pop_back();
      if (!ok) return false;
    } else {
      char32_t any = 0;
      if (!NextChar(c, any)) return false;
      // Applies in an entity's text too, where a tab that came from &#9; in the declaration is an
      // ordinary character by now and becomes a space.
      if (any == '\n' || any == '\t' || any == '\r') any = ' ';
      appendUtf8(out, any);
    }
  }
  return true;
}

// Ends the current run. It becomes one text node unless it is only typed white space: the gaps
// between tags in <a> <b/> </a> are dropped, but the space in <a>&#32;</a> is kept. The run is
// reset in either case.
void Reader::Flush(CharRun& run) {
  if (!run.text.empty() && !run.onlyLiteralSpace && !open_.empty())
    open_.back().append_child(pugi::node_pcdata).set_value(run.text.c_str());
  run.text.clear();
  run.onlyLiteralSpace = true;
}

bool Reader::ExpandInContent(const std::string& name, const Cursor& c, size_t at, CharRun& run) {
  if (std::string_view b = builtInEntity(name); !b.empty()) {
    // Goes straight into the text, so &lt; cannot start a tag. The run is marked as content so
    // that Flush keeps it.
    run.text += b;
    run.onlyLiteralSpace = false;
    return true;
  }
  const Entity* e = FindEntity(name, c, at);
  if (!e) return false;
  active_.push_back({name, active_.empty() ? at : active_.front().referenceAt});
  Cursor inner{e->text, 0, false};
  // Elements in the entity's text are added under the element now open. Text at its end stays in
  // `run` and joins what follows the reference.
  bool ok = ReadContent(inner, true, run);
  active_.pop_back();
  return ok;
}

// `base` is the number of elements that were open when the entity's text began, or 0 in the
// document itself.
bool Reader::ReadEndTag(Cursor& c, size_t base, bool inEntity) {
  size_t start = c.pos;
  c.pos += 2;
  std::string name;
  if (!ReadName(c, name, "an element name after \"</\"")) return false;
  SkipSpace(c);
  if (!Expect(c, ">", "to end the end tag")) return false;
  // Keeps an entity whose text is </a> from ending an element that was started outside it.
  if (open_.size() <= base)
    return Fail(GlobalUtil::StringBuilder("the end tag </", name, "> has no start tag",
                                          inEntity ? " in the entity" : ""),
                c, start);
  std::string_view expected = open_.back().name();
  if (name != expected)
    return Fail(
        GlobalUtil::StringBuilder("the end tag </", name, "> does not match <", expected, ">"), c,
        start);
  open_.pop_back();
  return true;
}

bool Reader::ReadCdata(Cursor& c) {
  size_t start = c.pos;
  // Steps over "<![CDATA[".
  c.pos += 9;
  std::string text;
  while (!c.StartsWith("]]>")) {
    if (c.AtEnd()) return Fail("a CDATA section is not closed by \"]]>\"", c, start);
    char32_t ch = 0;
    if (!NextChar(c, ch)) return false;
    appendUtf8(text, ch);
  }
  c.pos += 3;
  // Stored even when it is only white space, unlike typed text, and as its own node, so its place
  // among the element's children is kept.
  open_.back().append_child(pugi::node_cdata).set_value(text.c_str());
  return true;
}

// The content of the open elements: until the element open at the start ends, or, in an
// entity's text, until that text ends with every element it started ended.
bool Reader::ReadContent(Cursor& c, bool inEntity, CharRun& run) {
  const size_t base = inEntity ? open_.size() : 0;
  // For the call on the root one element is open, so this is 0 and reading ends when the root
  // does. Entity calls do not use it; they end with their text.
  const size_t stop = open_.size() - 1;  // outside an entity: where the first open one ends
  for (;;) {
    if (c.AtEnd()) {
      if (!inEntity)
        return Fail(GlobalUtil::StringBuilder("the text ends inside <", open_.back().name(), ">"),
                    c);
      // Elements started in the entity must end in it, so a text of just <b> is refused.
      if (open_.size() != base)
        return Fail(
            GlobalUtil::StringBuilder("<", open_.back().name(), "> is not ended within the entity"),
            c);
      return true;
    }
    char ch = c.Peek();
    if (ch == '<') {
      // Text before the markup must enter the tree first, or it would follow the element or
      // comment it precedes.
      Flush(run);
      bool ok;
      // The longer openings are tested before "<!", which would otherwise match comments and CDATA
      // and refuse them.
      if (c.StartsWith("</")) {
        ok = ReadEndTag(c, base, inEntity);
        // An end tag is the only thing that shortens open_, so the end can be tested here alone.
        if (ok && !inEntity && open_.size() == stop) return true;
      } else if (c.StartsWith("<!--")) {
        ok = ReadComment(c, open_.back());
      } else if (c.StartsWith("<![CDATA[")) {
        ok = ReadCdata(c);
      } else if (c.StartsWith("<?")) {
        ok = ReadInstruction(c, open_.back());
      } else if (c.StartsWith("<!")) {
        ok = Fail("a declaration inside an element", c);
      } else {
        // The new element goes on open_ and this same loop reads its content, so nesting costs no
        // call depth.
        ok = ReadStartTag(c);
      }
      if (!ok) return false;
    } else if (ch == '&') {
      if (c.StartsWith("&#")) {
        char32_t ref = 0;
        if (!ReadCharReference(c, ref)) return false;
        appendUtf8(run.text, ref);
        // White space written as a reference was meant as content, so it must not be dropped as
        // layout.
        run.onlyLiteralSpace = false;
      } else {
        size_t at = c.pos;
        std::string name;
        if (!ReadEntityName(c, name) || !ExpandInContent(name, c, at, run)) return false;
      }
    } else {
      if (c.StartsWith("]]>")) return Fail("\"]]>\" in text (written ]]&gt;)", c);
      char32_t any = 0;
      if (!NextChar(c, any)) return false;
      // The next test looks at the size before it narrows to a char: U+0120 would otherwise become
      // 0x20 and pass for a space.
      appendUtf8(run.text, any);
      // Text an entity brings is kept, white space or not: only layout is dropped.
      if (inEntity || any > 0x7F || !IsXmlSpace(static_cast<char>(any)))
        run.onlyLiteralSpace = false;
    }
  }
}

// UTF-16 after its byte-order mark, as UTF-8; false at the first unit that is not part of a
// character, with its byte offset.
bool utf16ToUtf8(std::string_view text, bool bigEndian, std::string& out, size_t& badAt) {
  auto unit = [&](size_t i) {
    // Read byte by byte, so the result does not depend on the machine's byte order or on
    // alignment.
    auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(text[i + 1]);
    return static_cast<char32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  };
  out.reserve(text.size());
  // Starts at 2, behind the byte-order mark.
  for (size_t i = 2; i < text.size(); i += 2) {
    badAt = i;
    // An odd byte is left at the end, half of a unit.
    if (i + 1 >= text.size()) return false;
    char32_t c = unit(i);
    // The second half of a pair with no first half before it.
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 3 >= text.size()) return false;
      char32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      // Steps over the second half; the loop's own step takes the first.
      i += 2;
    }
    appendUtf8(out, c);
  }
  return true;
}

// The encoding an XML declaration at the start names, or "" (checked again, strictly, as the
// declaration is read).
std::string_view declaredEncoding(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!text.starts_with("<?xml")) return {};
  // Without a "?>" find gives npos and the whole text is searched. A wrong hit does little harm,
  // since the strict read of the declaration decides.
  std::string_view declaration = text.substr(0, text.find("?>"));
  size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  size_t quote = declaration.find_first_of("\"'", at);
  if (quote == std::string_view::npos) return {};
  // Looks for the same kind of quote that opened the value, so encoding='latin1' gives latin1.
  size_t end = declaration.find(declaration[quote], quote + 1);
  if (end == std::string_view::npos) return {};
  return declaration.substr(quote + 1, end - quote - 1);
}

}  // namespace

bool ReadXmlText(std::string_view text, pugi::xml_document& doc, std::string& error) {
  // Earlier content is dropped first, so the tree is empty after any failure, including one in the
  // conversion.
  doc.reset();
  SourceEncoding source = SourceEncoding::Utf8;
  std::string converted;
  // A mark outranks whatever the declaration says. FE first means the high byte of each unit comes
  // first.
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    size_t badAt = 0;
    if (!utf16ToUtf8(text, text[0] == '\xFE', converted, badAt)) {
      error = GlobalUtil::StringBuilder("the text is not well-formed UTF-16 (byte ", badAt, ")");
      return false;
    }
    source = SourceEncoding::Utf16;
    // `text` now views `converted`, which must not change or go away until the reader is done.
    text = converted;
  } else if (declaredAs(SourceEncoding::Latin1, declaredEncoding(text))) {
    // A Latin-1 byte is its own code point, so E9 becomes C3 A9. The unsigned cast keeps bytes
    // from 0x80 up from turning into huge values through sign extension.
    for (char c : text) appendUtf8(converted, static_cast<unsigned char>(c));
    source = SourceEncoding::Latin1;
    text = converted;
  }
  // pugixml copies the strings it is given, so the tree stays good after `converted` is gone.
  Reader reader(text, source, doc);
  if (reader.ReadDocument()) return true;
  error = reader.error();
  // Removes what was built before the error, so a caller that ignores the result finds no partial
  // document.
  doc.reset();
  return false;
}

}  // namespace tbxmltool
