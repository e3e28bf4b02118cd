"""Pictures of curves and risk, for notebooks and for ``nurv ... --plot``.

Needs matplotlib (``pip install matplotlib``, or ``'.[plot]'`` in a clone of
nurv), imported only when a plot is drawn.  Every function draws into the axes it is given (``ax=``) or, without
one, into a new pyplot figure, and returns the axes it drew into; the one
that lays out a figure of its own says so in its name (:func:`risk_figure`).
A figure without a layout engine gets matplotlib's constrained layout, so
that names, labels and a second y axis are never clipped or drawn over the
next panel.  ``name=`` puts whose curve or trade it is into the title.
Values are shown in the units a desk reads: spreads and hazard rates in
basis points, survival in percent, risk in currency.
"""
from __future__ import annotations

import datetime as _dt
from typing import TYPE_CHECKING, Any, Literal, Optional, Sequence, Union

import numpy as np

if TYPE_CHECKING:  # matplotlib is optional: its types only for the checker
    from matplotlib.axes import Axes
    from matplotlib.figure import Figure

__all__ = [
    "credit_curve", "par_spreads", "bucketed", "scenario_grid", "book_risk", "risk_figure",
    "explain_waterfall", "BucketedMeasure",
]

# How to get matplotlib; the command line's --plot says it too.
_INSTALL_HINT = "pip install matplotlib (or '.[plot]' in a clone of nurv)"
_MISSING = f"plotting needs matplotlib: {_INSTALL_HINT}"


def _pyplot():
    try:
        import matplotlib.pyplot as plt
    except ImportError as exc:
        raise ImportError(_MISSING) from exc
    return plt


def _matplotlib():
    try:
        import matplotlib
        import matplotlib.dates
        import matplotlib.ticker
    except ImportError as exc:
        raise ImportError(_MISSING) from exc
    return matplotlib


#: The measures :func:`bucketed` draws, the risk results with one value per
#: quote (``cs01``) or per rate instrument (``dv01``).
BucketedMeasure = Literal["cs01", "dv01"]
_BUCKETED = ("cs01", "dv01")


def _axes(ax):
    if ax is None:
        _, ax = _pyplot().subplots(layout="constrained")
        return ax
    # A subfigure's layout is its root figure's (a figure's .figure is itself).
    root = ax.figure.figure
    if root.get_layout_engine() is None:
        root.set_layout_engine("constrained")
    return ax


def _titled(what, name):
    # Whom on a line of its own: a half-width panel has no room for both.
    return f"{what}\n{name}" if name else what


def _date_axis(ax):
    mdates = _matplotlib().dates
    # Few enough ticks that years do not run into each other on a half-width panel.
    locator = mdates.AutoDateLocator(minticks=3, maxticks=7)
    ax.xaxis.set_major_locator(locator)
    ax.xaxis.set_major_formatter(mdates.ConciseDateFormatter(locator))


def _as_dates(values):
    """Calendar dates as numpy datetime64[D] (what the curves and matplotlib take)."""
    return np.asarray(values, dtype="datetime64[D]")


def _quotes(curve):
    """The curve's quoted end dates and par spreads (decimals)."""
    return _as_dates(curve.maturities), np.asarray(curve.spreads, dtype=float)


def _value_date(curve):
    return _as_dates(curve.value_date)


def _percent_axis(axis, decimals=1):
    axis.set_major_formatter(_matplotlib().ticker.PercentFormatter(1.0, decimals=decimals))


def _unit(currency):
    return currency or "currency"


# --- curves ------------------------------------------------------------------

def credit_curve(curve: Any, ax: Optional["Axes"] = None, *, end: Any = None,
                 name: Optional[str] = None, title: Optional[str] = None) -> "Axes":
    """Survival probability (left axis) and hazard rate (right axis) against date.

    The hazard rate is drawn on each day as ``hazard_rate`` gives it for the
    day that ends there, a step after each curve point; circles on the
    survival line mark the quoted end dates.  ``end`` (a date) is the last
    day drawn, by default the last quote's end; ``name`` (the curve's name)
    goes into the title.  The hazard axis is ``ax.hazard_axes``."""
    ax = _axes(ax)
    quote_dates, quotes = _quotes(curve)
    start = _value_date(curve)
    last = _as_dates(end) if end is not None else quote_dates[-1]
    days = np.arange(start, last + 1, dtype="datetime64[D]")
    survival = np.asarray(curve.survival(days), dtype=float)
    hazard = np.asarray(curve.hazard_rate(days), dtype=float)

    line_s, = ax.plot(days, survival, color="tab:blue", label="survival probability")
    marks = ax.plot(quote_dates, np.asarray(curve.survival(quote_dates), dtype=float), "o",
                    color="tab:blue", markersize=5, label="quoted end dates")
    ax.set_ylabel("survival probability")
    _percent_axis(ax.yaxis)
    ax.set_xlabel("date")
    _date_axis(ax)
    ax.grid(True, alpha=0.3)

    hx = ax.twinx()
    line_h, = hx.plot(days, hazard * 1e4, color="tab:red", drawstyle="steps-pre",
                      label="hazard rate (forward)")
    hx.set_ylabel("hazard rate (bp a year)")
    # Headroom above the hazard steps, which rise to the right, keeps the
    # upper right corner free for the legend.
    hx.set_ylim(bottom=0, top=max(np.nanmax(hazard) * 1e4 * 1.5, 1.0))
    ax.legend(handles=[line_s, marks[0], line_h], loc="upper right", fontsize="small")
    ax.set_title(title or _titled("Credit curve: survival and hazard rate", name))
    ax.hazard_axes = hx
    return ax


def par_spreads(curve: Any, ax: Optional["Axes"] = None, *, name: Optional[str] = None,
                title: Optional[str] = None, step_months: int = 1) -> "Axes":
    """The curve's quotes against the par spreads it gives, in basis points.

    The line is the par spread of the contract from the quotes' start to each
    month end (``step_months`` apart) up to the last quote; the circles are the
    quotes, which a well-built curve passes through."""
    ax = _axes(ax)
    quote_dates, quotes = _quotes(curve)
    start = _value_date(curve).astype("datetime64[M]")
    months = np.arange(start + 1, quote_dates[-1].astype("datetime64[M]") + 1, step_months)
    grid = np.unique(np.concatenate([months.astype("datetime64[D]"), quote_dates]))
    grid = grid[grid <= quote_dates[-1]]
    model = np.asarray(curve.par_spread(grid), dtype=float)

    ax.plot(grid, model * 1e4, color="tab:blue", label="par spread of the curve")
    ax.plot(quote_dates, quotes * 1e4, "o", color="tab:orange", markersize=6,
            markerfacecolor="none", markeredgewidth=1.5, label="quote")
    ax.set_ylabel("spread (bp)")
    ax.set_xlabel("maturity")
    _date_axis(ax)
    ax.grid(True, alpha=0.3)
    ax.legend(loc="lower right", fontsize="small")
    ax.set_title(title or _titled("Par spreads against quotes", name))
    return ax


# --- risk --------------------------------------------------------------------

def _series(values):
    """Bucketed values (nurv.Buckets, or a pandas Series) as (labels, values)."""
    if hasattr(values, "index"):
        return list(values.index), np.asarray(values, dtype=float)
    return list(values.dates), np.asarray(values.values, dtype=float)


def _label(x, fmt="%b %Y"):
    if isinstance(x, (np.datetime64,)):
        x = x.astype("datetime64[D]").item()
    if hasattr(x, "to_pydatetime"):
        x = x.to_pydatetime()
    if isinstance(x, _dt.datetime):
        x = x.date()
    if isinstance(x, _dt.date):
        return x.strftime(fmt)
    return str(x)


def _is_date(x):
    return isinstance(x, (_dt.date, np.datetime64)) or hasattr(x, "to_pydatetime")


_BUCKET_TITLES = {
    "cs01": "Bucketed CS01: each quote +1bp",
    "dv01": "Bucketed DV01: each rate instrument +1bp",
}


def bucketed(risk: Any, measure: BucketedMeasure = "cs01", ax: Optional["Axes"] = None, *,
             tenors: Optional[Sequence[str]] = None, currency: Optional[str] = None,
             name: Optional[str] = None, title: Optional[str] = None) -> "Axes":
    """Bucketed CS01 or DV01 as bars, one per quote or rate instrument.

    ``risk`` is a risk result (its ``bucketed_cs01``/``bucketed_dv01`` are
    used) or the bucketed result itself; ``measure`` is ``"cs01"`` or
    ``"dv01"`` (any other raises ``ValueError``); ``tenors`` labels the bars
    (else the end dates); ``name`` (whose trade) goes into the title.  The
    title compares the buckets' sum with the parallel figure when the result
    has one."""
    if measure not in _BUCKETED:
        raise ValueError(f"measure: {measure!r} has no buckets to draw; "
                         f"plot.bucketed draws {' or '.join(map(repr, _BUCKETED))}")
    ax = _axes(ax)
    buckets = getattr(risk, f"bucketed_{measure}", risk)
    if not (hasattr(buckets, "index") or hasattr(buckets, "dates")):
        raise TypeError(f"risk: expected a risk result or its bucketed_{measure}, "
                        f"got {type(risk).__name__}")
    labels, values = _series(buckets)
    if tenors is None:
        tenors = getattr(buckets, "tenors", None)
    # Many bars get the shorter month labels, which still do not overlap.
    fmt = "%b %Y" if len(labels) <= 10 else "%Y-%m"
    names = list(tenors) if tenors is not None else [_label(x, fmt) for x in labels]
    if len(names) != len(values):
        raise ValueError(f"tenors: {len(names)} labels for {len(values)} buckets")
    x = np.arange(len(values))
    colors = np.where(values >= 0, "tab:blue", "tab:red")
    bars = ax.bar(x, values, color=colors, width=0.7)
    ax.bar_label(bars, labels=[_amount(v, values, blank_zero=True) for v in values],
                 fontsize="x-small", padding=2)
    ax.axhline(0, color="black", linewidth=0.8)
    ax.set_xticks(x, names, rotation=45 if max(map(len, names)) > 4 else 0,
                  ha="right" if max(map(len, names)) > 4 else "center")
    dated = tenors is None and all(_is_date(x) for x in labels)
    dated_as = {"cs01": "quote end date", "dv01": "instrument maturity"}.get(measure, "date")
    ax.set_xlabel(dated_as if dated else "tenor")
    ax.set_ylabel(f"{_measure_name(measure)} ({_unit(currency)} per bp)")
    ax.yaxis.set_major_formatter(_matplotlib().ticker.StrMethodFormatter("{x:,.0f}"))
    ax.margins(y=0.15)
    heading = title or _titled(_BUCKET_TITLES[measure], name)
    parallel = getattr(risk, measure, None)
    if isinstance(parallel, (int, float, np.floating)):
        heading += (f"\nsum {_amount(values.sum(), values)}, "
                    f"parallel {_amount(float(parallel), values)}")
    ax.set_title(heading, fontsize="medium")
    ax.grid(True, axis="y", alpha=0.3)
    return ax


def _grid(scenarios):
    """Scenario values as (shifts, rolled maturities, 2-D array), from a risk
    result, its scenarios, or a DataFrame with shifts down and rolls across."""
    if hasattr(scenarios, "scenarios"):
        scenarios = scenarios.scenarios
    if hasattr(scenarios, "columns"):
        return list(scenarios.index), list(scenarios.columns), np.asarray(scenarios, dtype=float)
    return (list(scenarios.shifts), list(scenarios.roll_dates),
            np.asarray(scenarios.values, dtype=float))


def scenario_grid(scenarios: Any, ax: Optional["Axes"] = None, *, rolls: Optional[Sequence[str]] = None,
                  currency: Optional[str] = None, name: Optional[str] = None,
                  title: Optional[str] = None) -> "Axes":
    """The scenario grid as a heatmap with every value written in its cell.

    Rows are the relative spread shifts, columns the rolled maturities
    (labelled by ``rolls``, e.g. the roll tenors, else by date); the colours
    run from red (a loss) through white (zero) to blue (a gain).  A risk
    result computed without ``scenario_shifts`` or ``roll_tenors`` has no
    grid and raises ``ValueError`` saying so."""
    mpl = _matplotlib()
    shifts, dates, values = _grid(scenarios)
    if not len(shifts) or not len(dates):
        raise ValueError("scenarios: the grid is empty; pass scenario_shifts= and roll_tenors= to CDS.risk")
    ax = _axes(ax)
    if rolls is not None and len(rolls) != len(dates):
        raise ValueError(f"rolls: {len(rolls)} labels for {len(dates)} rolled maturities")
    rolls = list(rolls) if rolls is not None else dates
    if values.ndim != 2 or values.shape != (len(shifts), len(rolls)):
        raise ValueError(f"scenarios: a {values.shape} grid for {len(shifts)} shifts "
                         f"and {len(rolls)} rolls")
    finite = values[np.isfinite(values)]
    bound = float(np.abs(finite).max()) if finite.size else 1.0
    norm = mpl.colors.TwoSlopeNorm(vcenter=0.0, vmin=-bound or -1.0, vmax=bound or 1.0)
    image = ax.imshow(values, cmap="RdBu", norm=norm, aspect="auto")
    size = "small" if values.size <= 40 else "x-small"
    for (i, j), v in np.ndenumerate(values):
        dark = abs(norm(v) - 0.5) > 0.35 if np.isfinite(v) else False
        ax.text(j, i, f"{v:,.0f}", ha="center", va="center", fontsize=size,
                color="white" if dark else "black")
    ax.set_xticks(range(len(rolls)), [_roll_label(r) for r in rolls])
    ax.set_yticks(range(len(shifts)), [_shift_label(s) for s in shifts])
    ax.set_xlabel("rolled maturity" if all(map(_is_date, rolls)) else "maturity rolled by")
    ax.set_ylabel("spread shift (relative)")
    bar = ax.figure.colorbar(image, ax=ax)
    bar.set_label(f"clean value ({_unit(currency)})")
    bar.ax.yaxis.set_major_formatter(mpl.ticker.StrMethodFormatter("{x:,.0f}"))
    ax.set_title(title or _titled("Scenarios: clean value", name), fontsize="medium")
    return ax


def _shift_label(s):
    try:
        return f"{float(s):+g}%"
    except (TypeError, ValueError):
        return str(s)


def _roll_label(r):
    return _label(r) if not isinstance(r, str) else r


def book_risk(result: Any, trades: Any = None, *, measure: str = "cs01", by: str = "name",
              ax: Optional["Axes"] = None, currency: Optional[str] = None,
              title: Optional[str] = None) -> "Axes":
    """One measure of a book summed by name (or by any column ``by``), as bars.

    ``result`` is what ``value_book`` returns (or its values); the grouping
    column is taken from it or, when it has none, from ``trades`` (aligned on
    the index).
    Trades that could not be valued (NaN) add nothing to their name."""
    ax = _axes(ax)
    from nurv._book import BookResult
    if isinstance(result, BookResult):
        result = result.values
    if by in getattr(result, "columns", ()):
        keys = result[by]
    elif trades is not None and by in trades.columns:
        keys = trades[by].reindex(result.index)
    else:
        raise ValueError(f"by: no column {by!r} in the result or the trades")
    if measure not in result.columns:
        raise ValueError(f"measure: {measure!r} is not a column of the result")
    # A name none of whose trades could be valued has no total, not a zero.
    totals = result[measure].groupby(keys.to_numpy(), sort=True).sum(min_count=1)
    totals = totals.iloc[::-1]  # first name at the top
    values = totals.to_numpy(dtype=float)
    y = np.arange(len(totals))
    bars = ax.barh(y, np.nan_to_num(values), height=0.7,
                   color=np.where(values >= 0, "tab:blue", "tab:red"))
    ax.bar_label(bars, fontsize="x-small", padding=3,
                 labels=[_amount(v, values) if np.isfinite(v) else "not valued"
                         for v in values])
    ax.set_yticks(y, [str(name) for name in totals.index])
    ax.axvline(0, color="black", linewidth=0.8)
    ax.set_xlabel(f"{_measure_name(measure)} ({_unit(currency)}{_per(measure)})")
    ticker = _matplotlib().ticker
    ax.xaxis.set_major_locator(ticker.MaxNLocator(5))
    ax.xaxis.set_major_formatter(ticker.FuncFormatter(lambda x, _: _compact(x)))
    ax.margins(x=0.25)
    ax.grid(True, axis="x", alpha=0.3)
    ax.set_title(title or f"Book {_measure_name(measure)} by {by}")
    return ax


_MEASURE_NAMES = {"dirty": "dirty value", "clean": "clean value", "accrued": "accrued premium",
                  "jtd": "jump to default", "rec01": "REC01"}


def _per(measure):
    """What a measure is counted per (" per bp", " per day", ...), from the measure table."""
    from nurv._measures import _BY_NAME
    m = _BY_NAME.get(measure)
    if m is not None and m.unit.startswith("currency"):
        return m.unit[len("currency"):]
    return " per bp" if measure.endswith("01") else ""


def _measure_name(measure):
    return _MEASURE_NAMES.get(measure, measure.upper() if measure.endswith("01") else measure)


def _compact(x):
    """A tick value in few characters: 250k, -1.5m."""
    for scale, suffix in ((1e9, "bn"), (1e6, "m"), (1e3, "k")):
        if abs(x) >= scale:
            return f"{x / scale:,.4g}{suffix}"
    return f"{x:,.4g}"


def _amount(v, values, *, blank_zero=False):
    """v as its bar's label: whole units unless the largest bar is small; a
    bar that rounds to nothing gets no label (rows of "-0.00" only crowd)."""
    finite = np.abs(np.asarray(values, dtype=float))
    finite = finite[np.isfinite(finite)]
    text = f"{v:,.2f}" if finite.size and finite.max() < 100 else f"{v:,.0f}"
    if text.lstrip("-").strip("0.,") == "":
        return "" if blank_zero else text.lstrip("-")
    return text


def risk_figure(risk: Any, *, currency: Optional[str] = None,
                rate_tenors: Optional[Sequence[str]] = None,
                credit_tenors: Optional[Sequence[str]] = None,
                rolls: Optional[Sequence[str]] = None, figure: Optional[Union["Figure", Any]] = None,
                name: Optional[str] = None, title: Optional[str] = None) -> "Figure":
    """One trade's risk on a figure of its own: bucketed CS01 and DV01 side
    by side and, when the risk has one, the scenario grid below them.

    Unlike the functions above it lays out a whole figure, and returns it
    (a new one unless ``figure``, a figure or subfigure, is given); the axes
    are ``figure.axes``.  ``name`` or ``title`` heads the figure."""
    if figure is None:
        figure = _pyplot().figure(figsize=(12, 8), layout="constrained")
    shifts, dates, _ = _grid(risk)
    has_grid = bool(len(shifts) and len(dates))
    grid = figure.add_gridspec(2 if has_grid else 1, 2)
    bucketed(risk, "cs01", figure.add_subplot(grid[0, 0]), tenors=credit_tenors,
             currency=currency)
    bucketed(risk, "dv01", figure.add_subplot(grid[0, 1]), tenors=rate_tenors,
             currency=currency)
    if has_grid:
        scenario_grid(risk, figure.add_subplot(grid[1, :]), rolls=rolls, currency=currency)
    heading = title or (f"Risk of {name}" if name else None)
    if heading:
        figure.suptitle(heading)
    return figure


# --- P&L explained -----------------------------------------------------------

def explain_waterfall(explanation: Any, ax: Optional["Axes"] = None, *, currency: Optional[str] = None,
                      title: Optional[str] = None) -> "Axes":
    """The book's P&L from one market to the next as a waterfall: each step
    of ``nurv.explain`` (in its order) and the cash as a bar that starts where
    the previous one ended, then the total, with the risk-based estimate
    marked beside it."""
    ax = _axes(ax)
    book = explanation.book
    labels = list(explanation.order) + ["cash"]
    steps = np.nan_to_num(np.array([float(book[c]) for c in labels]))
    ends = np.cumsum(steps)
    starts = ends - steps
    x = np.arange(len(labels) + 1)
    total = float(book["total"])
    colors = np.where(steps >= 0, "tab:green", "tab:red")
    bars = ax.bar(x[:-1], steps, bottom=starts, color=colors, width=0.6)
    ax.bar_label(bars, labels=[_amount(v, steps) for v in steps], fontsize="x-small")
    last = ax.bar(x[-1:], [total], color="tab:blue", width=0.6)
    ax.bar_label(last, labels=[_amount(total, steps)], fontsize="x-small")
    for k in range(len(labels)):
        ax.plot([x[k] + 0.3, x[k + 1] - 0.3], [ends[k], ends[k]], color="grey", linewidth=0.8)
    estimate = float(book["estimate"])
    ax.plot([x[-1] - 0.4, x[-1] + 0.4], [estimate, estimate], color="black", linestyle="--",
            label=f"risk-based estimate {_amount(estimate, steps)} (residual "
                  f"{_amount(float(book['residual']), steps)})")
    ax.set_xticks(x, labels + ["total"])
    ax.axhline(0, color="black", linewidth=0.8)
    ax.set_ylabel(f"P&L ({_unit(currency)})")
    ax.yaxis.set_major_formatter(_matplotlib().ticker.FuncFormatter(lambda v, _: _compact(v)))
    ax.grid(True, axis="y", alpha=0.3)
    # Headroom for the bars' labels and the legend under the title (the
    # bars' sticky edges would keep margins() from giving it).
    values = np.concatenate([starts, ends, [0.0, total, estimate]])
    low, high = float(values.min()), float(values.max())
    span = (high - low) or 1.0
    ax.set_ylim(low - (0.1 * span if low < 0 else 0.0), high + 0.2 * span)
    ax.legend(loc="best", fontsize="small")
    ax.set_title(title or "P&L explained")
    return ax
