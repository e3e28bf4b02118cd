"""Plots, drawn off screen (Agg) into PNG files and read back through their axes."""
import subprocess
import sys
import textwrap

import numpy as np
import pytest

mpl = pytest.importorskip("matplotlib")
mpl.use("Agg")
pd = pytest.importorskip("pandas")
from matplotlib.figure import Figure  # noqa: E402

from nurv import plot  # noqa: E402


def new_axes(**kw):
    return Figure(figsize=(8, 4.5), layout="constrained").add_subplot(**kw)


def saved(ax, tmp_path, name):
    """Render the figure to a PNG; a failure to draw shows only here."""
    path = tmp_path / f"{name}.png"
    ax.figure.savefig(path, dpi=60)
    assert path.stat().st_size > 2000
    return path


def texts(ax):
    return [t.get_text() for t in ax.texts]


# --- book and scenario plots on small tables --------------------------------

@pytest.fixture
def book_result():
    # Three names, one trade that could not be valued (NaN).
    return pd.DataFrame({
        "name": ["Beta", "Alpha", "Beta", "Gamma", "Alpha"],
        "cs01": [120.0, -40.0, 30.0, np.nan, 15.0],
        "dv01": [1.5, -0.25, 0.5, np.nan, 0.25],
    })


def test_book_risk_sums_each_name_into_one_bar(book_result, tmp_path):
    ax = plot.book_risk(book_result, measure="cs01", ax=new_axes(), currency="EUR")
    saved(ax, tmp_path, "book")
    bars = {t.get_text(): p.get_width()
            for t, p in zip(ax.get_yticklabels(), ax.patches)}
    assert bars == {"Alpha": -25.0, "Beta": 150.0, "Gamma": 0.0}
    assert [t.get_text() for t in ax.get_yticklabels()] == ["Gamma", "Beta", "Alpha"]
    # Gamma's only trade failed: it is not shown as a zero.
    assert texts(ax) == ["not valued", "150", "-25"]
    assert ax.get_xlabel() == "CS01 (EUR per bp)"
    assert ax.get_title() == "Book CS01 by name"


def test_book_risk_groups_by_a_column_of_the_trades(book_result, tmp_path):
    trades = pd.DataFrame({"desk": ["x", "y", "x", "y", "y"]})
    ax = plot.book_risk(book_result.drop(columns="name"), trades, measure="dv01", by="desk",
                        ax=new_axes())
    saved(ax, tmp_path, "book_desk")
    assert sorted(p.get_width() for p in ax.patches) == [0.0, 2.0]
    # Small figures keep their decimals on the bar labels.
    assert sorted(texts(ax)) == ["0.00", "2.00"]
    assert ax.get_xlabel() == "DV01 (currency per bp)"


@pytest.mark.parametrize("kw, words", [
    ({"measure": "rec01"}, "measure"),
    ({"by": "desk"}, "by"),
])
def test_book_risk_names_what_is_missing(book_result, kw, words):
    with pytest.raises(ValueError, match=words):
        plot.book_risk(book_result, ax=new_axes(), **kw)


def test_scenario_grid_writes_every_value_in_its_cell(tmp_path):
    grid = pd.DataFrame([[-1500.0, -900.0, 10.0], [250.0, 0.0, 2e6]],
                        index=[-50.0, 100.0], columns=["0D", "-6M", "-1Y"])
    ax = plot.scenario_grid(grid, new_axes(), currency="EUR")
    saved(ax, tmp_path, "scenarios")
    assert texts(ax) == ["-1,500", "-900", "10", "250", "0", "2,000,000"]
    assert [t.get_text() for t in ax.get_yticklabels()] == ["-50%", "+100%"]
    assert [t.get_text() for t in ax.get_xticklabels()] == ["0D", "-6M", "-1Y"]
    assert ax.get_xlabel() == "maturity rolled by" and ax.get_ylabel() == "spread shift (relative)"
    colorbar = ax.figure.axes[1]
    assert colorbar.get_ylabel() == "clean value (EUR)"
    # The colours are centred on zero: a zero cell is white, whatever the range.
    image = ax.images[0]
    assert np.allclose(image.cmap(image.norm(0.0))[:3], image.cmap(0.5)[:3])


def test_scenario_grid_rejects_a_grid_of_the_wrong_shape():
    class Grid:
        shifts, roll_dates, values = [0.0, 50.0], ["2031-12-20"], [[1.0, 2.0]]
    with pytest.raises(ValueError, match="scenarios"):
        plot.scenario_grid(Grid(), new_axes())


def test_bucketed_bars_carry_their_labels_and_the_parallel_figure(tmp_path):
    dates = pd.to_datetime(["2027-06-20", "2027-12-20", "2031-12-20", "2033-12-20"])

    class Risk:
        cs01 = 100.0
        bucketed_cs01 = pd.Series([5.0, -2.0, 96.0, -1e-4], index=dates)

    ax = plot.bucketed(Risk(), "cs01", new_axes(), currency="EUR")
    saved(ax, tmp_path, "bucketed")
    assert [p.get_height() for p in ax.patches] == [5.0, -2.0, 96.0, -1e-4]
    # A bucket that rounds to nothing is left unlabelled.
    assert texts(ax) == ["5.00", "-2.00", "96.00", ""]
    assert [t.get_text() for t in ax.get_xticklabels()] == [
        "Jun 2027", "Dec 2027", "Dec 2031", "Dec 2033"]
    assert ax.get_xlabel() == "quote end date" and ax.get_ylabel() == "CS01 (EUR per bp)"
    assert ax.get_title().endswith("sum 99.00, parallel 100.00")
    with pytest.raises(ValueError, match="tenors"):
        plot.bucketed(Risk(), "cs01", new_axes(), tenors=["6M"])


def test_without_matplotlib_a_plot_says_what_to_install():
    code = textwrap.dedent("""
        import sys
        sys.modules["matplotlib"] = None
        import pandas as pd
        from nurv import plot
        try:
            plot.book_risk(pd.DataFrame({"name": ["a"], "cs01": [1.0]}))
        except ImportError as exc:
            print(exc)
    """)
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr
    # The package is not on PyPI: the message names the dependency, not 'nurv[plot]'.
    assert proc.stdout.strip() == ("plotting needs matplotlib: "
                                   "pip install matplotlib (or '.[plot]' in a clone of nurv)")


# --- curves and one trade's risk on the bundled market ------------------------

import nurv  # noqa: E402

NAME = "Nordlicht Industrie AG"


@pytest.fixture(scope="module")
def market():
    from pathlib import Path
    return nurv.Market.from_json(Path(nurv.__file__).with_name("market_eur.json"))


@pytest.fixture(scope="module")
def curve(market):
    return market.credit(NAME)


def test_credit_curve_plots_survival_and_hazard_by_date(curve, tmp_path):
    ax = plot.credit_curve(curve, new_axes())
    saved(ax, tmp_path, "curve")
    assert len(ax.figure.axes) == 2 and ax.hazard_axes in ax.figure.axes
    assert ax.get_ylabel() == "survival probability" and ax.get_xlabel() == "date"
    assert ax.hazard_axes.get_ylabel() == "hazard rate (bp a year)"
    survival, marks = ax.get_lines()
    hazard, = ax.hazard_axes.get_lines()
    # Marks at the quotes' end dates, on the survival line.
    dates = np.asarray(curve.maturities, dtype="datetime64[D]")
    np.testing.assert_array_equal(marks.get_ydata(), curve.survival(dates))
    assert len(marks.get_xdata()) == len(curve.spreads)
    # Daily from the value date: the hazard steps at each point, in bp.
    days = np.asarray(survival.get_xdata(), dtype="datetime64[D]")
    assert days[0] == np.datetime64(curve.value_date) and days[-1] == dates[-1]
    assert len(days) == (dates[-1] - days[0]).astype(int) + 1
    np.testing.assert_allclose(hazard.get_ydata(), curve.hazard_rate(days) * 1e4)
    assert len(np.unique(hazard.get_ydata().round(6))) == len(curve.points)
    assert ax.xaxis.get_major_formatter().__class__.__name__ == "ConciseDateFormatter"
    assert [t.get_text() for t in ax.get_legend().get_texts()] == [
        "survival probability", "quoted end dates", "hazard rate (forward)"]


def test_par_spreads_pass_through_the_quotes(curve, tmp_path):
    ax = plot.par_spreads(curve, new_axes())
    saved(ax, tmp_path, "par_spreads")
    model, quotes = ax.get_lines()
    np.testing.assert_array_equal(quotes.get_ydata(), np.asarray(curve.spreads) * 1e4)
    # The model line is drawn at the quote dates too, where it meets them.
    at = np.isin(np.asarray(model.get_xdata(), dtype="datetime64[D]"),
                 np.asarray(curve.maturities, dtype="datetime64[D]"))
    assert at.sum() == len(curve.spreads)
    np.testing.assert_allclose(model.get_ydata()[at], quotes.get_ydata(), atol=1e-6)
    assert ax.get_ylabel() == "spread (bp)" and ax.get_xlabel() == "maturity"


def test_risk_figure_of_one_trade(market, curve, tmp_path):
    cds = nurv.CDS("2031-12-20", accrual_start="2026-12-20", coupon_bps=100, notional=1e7)
    rolls = ("0D", "-1Y", "-2Y")
    risk = cds.risk(market.rates, curve, scenario_shifts=(-50, 0, 50, 100), roll_tenors=rolls)
    figure = plot.risk_figure(risk, figure=Figure(figsize=(12, 8), layout="constrained"),
                              rolls=rolls, currency="EUR", title="risk")
    path = tmp_path / "risk.png"
    figure.savefig(path, dpi=60)
    cs01, dv01, grid, colorbar = figure.axes
    assert len(cs01.patches) == len(risk.bucketed_cs01) == 8
    assert len(dv01.patches) == len(risk.bucketed_dv01) == 15
    np.testing.assert_array_equal([p.get_height() for p in dv01.patches],
                                  risk.bucketed_dv01.values)
    assert cs01.get_xlabel() == "quote end date" and dv01.get_xlabel() == "instrument maturity"
    assert dv01.get_ylabel() == "DV01 (EUR per bp)"
    assert len(grid.texts) == 4 * 3
    assert [t.get_text() for t in grid.get_xticklabels()] == list(rolls)
    assert grid.texts[-1].get_text() == f"{risk.scenarios.values[-1, -1]:,.0f}"
    with pytest.raises(ValueError, match="rolls"):
        plot.scenario_grid(risk, new_axes(), rolls=("0D",))


def test_without_axes_a_plot_draws_a_new_pyplot_figure(curve):
    import matplotlib.pyplot as plt
    ax = plot.par_spreads(curve)
    try:
        assert ax.figure is plt.gcf()
    finally:
        plt.close(ax.figure)


# --- what fits, and what cannot be drawn ---------------------------------------

@pytest.fixture(scope="module")
def risk(market, curve):
    cds = nurv.CDS("2031-12-20", accrual_start="2026-12-20", coupon_bps=100, notional=1e7)
    return cds.risk(market.rates, curve, scenario_shifts=(-50, 0, 50), roll_tenors=("0D", "-1Y"))


@pytest.mark.parametrize("measure", ["rec01", "jtd", "CS01", "bucketed_cs01"])
def test_bucketed_names_a_measure_it_cannot_draw(risk, measure):
    with pytest.raises(ValueError, match=rf"^measure: '{measure}' has no buckets to draw; "
                                         r"plot.bucketed draws 'cs01' or 'dv01'$"):
        plot.bucketed(risk, measure, new_axes())


def test_a_risk_without_scenarios_has_no_grid_to_draw(market, curve):
    bare = nurv.CDS("2031-12-20", accrual_start="2026-12-20", coupon_bps=100, notional=1e7).risk(market.rates, curve)
    with pytest.raises(ValueError, match="scenario_shifts= and roll_tenors="):
        plot.scenario_grid(bare, new_axes())
    # The figure of such a risk is its two bucketings alone.
    figure = plot.risk_figure(bare, figure=Figure(figsize=(10, 4), layout="constrained"))
    assert [ax.get_xlabel() for ax in figure.axes] == ["quote end date", "instrument maturity"]


def extents(artists, renderer):
    return [a.get_window_extent(renderer) for a in artists if a.get_visible() and a.get_text()]


def drawn(figure):
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    canvas = FigureCanvasAgg(figure)
    canvas.draw()
    return canvas.get_renderer()


def test_panels_the_user_lays_out_keep_their_labels_inside_and_apart(curve, tmp_path):
    # A plain figure (no layout engine), two panels: the hazard axis's label
    # and ticks must not run into the right-hand panel, nor names off the edge.
    figure = Figure(figsize=(10, 4))
    left, right = figure.subplots(1, 2)
    plot.credit_curve(curve, left, name=NAME)
    plot.book_risk(pd.DataFrame({"name": ["Aurelia Energie SA, a long name", "B"], "cs01": [1.0, -2.0]}),
                   ax=right)
    renderer = drawn(figure)
    box = figure.bbox
    hazard = left.hazard_axes
    right_edge = max(b.x1 for b in extents([hazard.yaxis.label] + hazard.get_yticklabels(), renderer))
    names = extents(right.get_yticklabels(), renderer)
    assert right_edge < min(b.x0 for b in names)
    assert all(box.x0 <= b.x0 and b.x1 <= box.x1 for b in names)
    for ax in (left, right):
        for b in extents([ax.title, ax.xaxis.label, ax.yaxis.label], renderer):
            assert box.x0 <= b.x0 and b.x1 <= box.x1 and box.y0 <= b.y0 and b.y1 <= box.y1
    saved(left, tmp_path, "panels")


@pytest.mark.parametrize("draw", [plot.credit_curve, plot.par_spreads], ids=["credit_curve", "par_spreads"])
def test_date_ticks_on_a_half_width_panel_do_not_overlap(curve, draw):
    figure = Figure(figsize=(10, 4))
    ax = draw(curve, figure.subplots(1, 2)[0])
    ticks = sorted(extents(ax.get_xticklabels(), drawn(figure)), key=lambda b: b.x0)
    assert len(ticks) >= 3
    assert all(a.x1 < b.x0 for a, b in zip(ticks, ticks[1:]))


@pytest.mark.parametrize("draw, what", [
    (lambda curve, risk, ax: plot.credit_curve(curve, ax, name=NAME), "Credit curve"),
    (lambda curve, risk, ax: plot.par_spreads(curve, ax, name=NAME), "Par spreads"),
    (lambda curve, risk, ax: plot.bucketed(risk, "dv01", ax, name=NAME), "Bucketed DV01"),
    (lambda curve, risk, ax: plot.scenario_grid(risk, ax, name=NAME), "Scenarios"),
], ids=["credit_curve", "par_spreads", "bucketed", "scenario_grid"])
def test_titles_say_what_and_whom(curve, risk, draw, what):
    ax = draw(curve, risk, new_axes())
    title = ax.get_title().splitlines()
    assert title[0].startswith(what) and title[1] == NAME


def test_every_plot_returns_axes_and_the_figure_level_one_a_figure(curve, risk):
    from matplotlib.axes import Axes
    assert isinstance(plot.credit_curve(curve, new_axes()), Axes)
    assert isinstance(plot.scenario_grid(risk, new_axes()), Axes)
    figure = plot.risk_figure(risk, figure=Figure(layout="constrained"), name=NAME)
    assert isinstance(figure, Figure) and figure.get_suptitle() == f"Risk of {NAME}"


def test_book_risk_takes_the_whole_book_result_as_its_values(book_result):
    buckets = pd.DataFrame(columns=["measure", "bucket", "date", "tenor", "value"])
    whole = plot.book_risk(nurv.BookResult(book_result, buckets), measure="cs01", ax=new_axes())
    values = plot.book_risk(book_result, measure="cs01", ax=new_axes())
    assert [p.get_width() for p in whole.patches] == [p.get_width() for p in values.patches]
    assert whole.get_title() == values.get_title()
