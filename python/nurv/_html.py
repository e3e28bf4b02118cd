"""HTML tables of the results and curves, for notebooks (``_repr_html_``).

Each function reads only public attributes and never builds a curve: a
market shows its quotes, not curves it has not bootstrapped yet.
"""
import html
from typing import Any, Iterable, Optional, Sequence

_STYLE = "border-collapse:collapse;font-variant-numeric:tabular-nums"
_CELL = "padding:2px 8px;border-bottom:1px solid #ddd"


class _Figure(str):
    """A number written out: right-aligned like any number."""


def figure(value: float, fmt: str = ",.2f") -> _Figure:
    """A number as a column of them reads best: one format for the column
    (currency to the cent by default)."""
    return _Figure(format(value, fmt))


def _cell(value: Any, tag: str = "td") -> str:
    numeric = isinstance(value, (int, float, _Figure)) and not isinstance(value, bool)
    align = "right" if numeric else "left"
    return f'<{tag} style="{_CELL};text-align:{align}">{html.escape(_text(value))}</{tag}>'


def _text(value: Any) -> str:
    if isinstance(value, float):
        return format(value, ",.2f")
    if hasattr(value, "isoformat"):
        return value.isoformat()
    return str(value)


def table(rows: Iterable[Sequence[Any]], header: Optional[Sequence[str]] = None,
          caption: Optional[str] = None) -> str:
    """A small HTML table; floats in currency (to the cent, thousands
    separated) unless written out with :func:`figure`."""
    parts = [f'<table style="{_STYLE}">']
    if caption:
        parts.append(f'<caption style="text-align:left;font-weight:bold">{html.escape(caption)}</caption>')
    if header:
        parts.append("<tr>" + "".join(_cell(h, "th") for h in header) + "</tr>")
    parts.extend("<tr>" + "".join(_cell(v) for v in row) + "</tr>" for row in rows)
    parts.append("</table>")
    return "".join(parts)


def _side_by_side(*tables: str) -> str:
    cells = "".join(f'<div style="margin-right:24px">{t}</div>' for t in tables)
    return f'<div style="display:flex;flex-wrap:wrap;align-items:flex-start">{cells}</div>'


def valuation(v: Any) -> str:
    return table([(name, getattr(v, name)) for name in ("dirty", "clean", "accrued")],
                 ("", "value"), "Valuation")


def _buckets(b: Any, caption: str) -> str:
    labels = b.tenors if getattr(b, "tenors", None) else b.dates
    return table(zip(labels, (float(x) for x in b.values)), ("", "value"), caption)


def risk(r: Any) -> str:
    scalars = table([(name, getattr(r, name)) for name in r._SCALARS], ("measure", "value"), "Risk")
    grid = r.scenarios
    scenarios = table(([f"{float(s):+g}%"] + [float(x) for x in row] for s, row in zip(grid.shifts, grid.values)),
                      ["shift"] + [d.isoformat() for d in grid.roll_dates], "Scenarios (clean value)")
    parts = [scalars, _buckets(r.bucketed_cs01, "Bucketed CS01"), _buckets(r.bucketed_dv01, "Bucketed DV01")]
    if len(grid.shifts):
        parts.append(scenarios)
    return _side_by_side(*parts)


def rate_curve(c: Any) -> str:
    labels = c.tenors or c.maturities
    rows = [(label, "deposit" if i < c.deposits else "swap", figure(rate * 100, ".4f"), figure(point.rate * 100, ".4f"))
            for i, (label, rate, point) in enumerate(zip(labels, c.rates, c.points))]
    return table(rows, ("maturity", "instrument", "quote (%)", "zero rate (%)"),
                 f"Rate curve on {c.value_date.isoformat()} (spot {c.spot_date.isoformat()})")


def credit_curve(c: Any) -> str:
    rows = [(d, figure(s * 1e4), figure(p.rate * 1e4), figure(c.survival(d), ".6f"))
            for d, s, p in zip(c.maturities, c.spreads, c.points)]
    used = "" if c.recovery_used == c.recovery else f", built at {c.recovery_used:g}"
    return table(rows, ("maturity", "quote (bp)", "hazard rate (bp)", "survival"),
                 f"Credit curve on {c.value_date.isoformat()}, recovery {c.recovery:g}{used}")


def market(m: Any) -> str:
    data = m.to_dict()
    rates = data["rate_curve"]
    head = table([("value date", data["value_date"]),
                  ("rate curve", f"{rates.get('deposits', 6)} deposits + "
                                 f"{len(rates['rates']) - rates.get('deposits', 6)} swaps to {rates['maturities'][-1]}")],
                 None, "Market")
    rows = [(name, figure(c.get("recovery", 0.4)), len(c["spreads"]), figure(c["spreads"][0] * 1e4),
             figure(c["spreads"][-1] * 1e4), c["maturities"][-1]) for name, c in data["credit_curves"].items()]
    names = table(rows, ("name", "recovery", "quotes", "first (bp)", "last (bp)", "to"), "Credit curves")
    return _side_by_side(head, names)
