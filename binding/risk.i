// risk.i -- the risk entry points of module nurv (included by nurv.i after the
// container templates, so their vector arguments convert).
%{
#include "facade/risk.h"
%}
%include "facade/risk.h"
