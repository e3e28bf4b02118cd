// nurv.i -- interface of module nurv: the demonstration functions, Callback,
// the six vector container classes and (through risk.i) the risk runs.
%module(package="nurv") nurv

%{
#include "facade/demo.h"
%}

%include <std_string.i>
%include <std_vector.i>

%template(VecDouble) std::vector<double>;
%template(VecVecdouble) std::vector<std::vector<double> >;
%template(VecInteger) std::vector<int>;
%template(VecVecInteger) std::vector<std::vector<int> >;
%template(VecString) std::vector<std::string>;
%template(VecVecString) std::vector<std::vector<std::string> >;

// The registration is a plain pointer on purpose: it never owns the object.
%warnfilter(454) callback;
%include "facade/demo.h"

%include "risk.i"

%pythoncode %{
from ._version import __version__
%}
