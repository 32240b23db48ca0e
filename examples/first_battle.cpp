// The README's first program on libzelkor: two of the example warriors, 100
// rounds under the 94nop hill's settings in a fixed series, and the two KotH
// lines `zelkor-server -b -k -f -r 100 -@ presets/94nop.opt` prints for them.
// Run it from the top of the source tree, where warriors/ is.
#include <zelkor/zelkor.h>

#include <cstdio>

int main() {
    zelkor::Settings settings = zelkor::Settings::preset("94nop");
    settings.rounds = 100;
    settings.fixed_series = true;
    zelkor::Warrior a = zelkor::load("warriors/dwarf.red", settings);
    zelkor::Warrior b = zelkor::load("warriors/paper.red", settings);
    std::fputs(zelkor::battle({a, b}, settings).koth().c_str(), stdout);
}
