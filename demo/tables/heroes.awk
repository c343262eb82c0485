# Writes the showcase's hero table as XML text: one <hero> per row with its name,
# the four radar readings (attack, defence, speed, magic: spoke lengths of the
# radar chart, 40 to 180) and its power formula for the expression evaluator,
# made of the same numbers:  (attack*2+defence+speed)*level/10+magic^0.5
# The rows come from a fixed seed, so every build writes the same bytes.
#   awk -v rows=10000 -f heroes.awk > heroes.xml
BEGIN {
  if (rows == "") rows = 10000
  split("Arden Brisk Caelan Dova Elric Fenna Garron Hale Isolde Jorin Kaida Lorne " \
        "Maren Nyx Orla Pell Quill Rhosyn Soren Tamsin Ulric Vesna Wren Yara", first, " ")
  split("Ash Brand Crest Dawn Ember Frost Gale Hollow Iron Jade Keel Lark Mist", last, " ")
  nfirst = 24; nlast = 13
  seed = 20261224
  print "<heroes>"
  for (i = 1; i <= rows; i++) {
    atk = reading(); def = reading(); spd = reading(); mag = reading()
    level = 1 + next_random() % 60
    name = first[1 + (i - 1) % nfirst] " " last[1 + int((i - 1) / nfirst) % nlast]
    printf "  <hero id=\"%d\" name=\"%s\" level=\"%d\" attack=\"%d\" defence=\"%d\" speed=\"%d\" magic=\"%d\" power=\"(%d*2+%d+%d)*%d/10+%d^0.5\"/>\n", \
      i, name, level, atk, def, spd, mag, atk, def, spd, level, mag
  }
  print "</heroes>"
}
# Park and Miller's minimal standard generator: every product stays exact in a double.
function next_random() {
  seed = (seed * 16807) % 2147483647
  return seed
}
function reading() { return 40 + next_random() % 141 }
