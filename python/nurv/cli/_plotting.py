"""The commands' figures: the --plot option and its file type, a figure drawn
off screen, saved among the run's outputs."""
import argparse
from pathlib import Path


def _plot_path(text):
    path = Path(text)
    try:
        from matplotlib.backend_bases import FigureCanvasBase
    except ImportError:  # said when the plot is drawn
        return path
    formats = FigureCanvasBase.get_supported_filetypes()
    if path.suffix and path.suffix[1:].lower() not in formats:
        raise argparse.ArgumentTypeError(
            f"{text}: matplotlib draws none of {path.suffix}; one of {', '.join(sorted(formats))}")
    return path


def _plot_option(p, what):
    p.add_argument("--plot", type=_plot_path, metavar="FILE",
                   help=f"also draw {what} into FILE (.png, .pdf, .svg)")


def _figure(*, figsize, ncols=0):
    """A figure drawn off screen: the command saves it and shows nothing."""
    try:
        from matplotlib.figure import Figure
    except ImportError as exc:
        from nurv.plot import _INSTALL_HINT
        raise ImportError(f"--plot needs matplotlib: {_INSTALL_HINT}") from exc
    figure = Figure(figsize=figsize, layout="constrained")
    for k in range(ncols):
        figure.add_subplot(1, ncols, k + 1)
    return figure


def _save(figure, path, files):
    files.write(path, lambda p: figure.savefig(p, dpi=100))
