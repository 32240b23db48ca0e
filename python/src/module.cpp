// The compiled part of the Python package: zelkor._zelkor, which the package's
// __init__.py re-exports. Each group of names is bound in a file of its own.
#include "binding.h"

PYBIND11_MODULE(_zelkor, module) {
    module.doc() = "The Zelkor Core War simulator, in-process (the compiled part of zelkor).";
    module.attr("__version__") = zelkor::version();
    zelkor_python::bind_errors(module);
    zelkor_python::bind_settings(module);
    zelkor_python::bind_warriors(module);
    zelkor_python::bind_battles(module);
    zelkor_python::bind_tournaments(module);
}
