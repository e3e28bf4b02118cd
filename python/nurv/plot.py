"""Plots of curves and risk (matplotlib, the optional extra nurv[plot])."""
