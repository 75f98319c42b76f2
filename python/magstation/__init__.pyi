# The types of the magstation package, for type checkers and editors.
from typing import Any, Iterable, Iterator, NamedTuple, Optional, SupportsIndex, Union

import numpy as np
import numpy.typing as npt

__version__: str

# A scalar, or an array-like of numbers; taken as float32.
_Number = Union[float, int, np.floating[Any], np.integer[Any]]
_Values = Union[_Number, npt.ArrayLike]
# A field: a numpy float32 scalar for scalar input, else a float32 array.
_Field = Union[np.float32, npt.NDArray[np.float32]]
# The fault codes: a str for scalar input, else an array of str. "" where
# fine; a report code ("M6201") where the arithmetic faulted; a refusal
# before any arithmetic: "E0001" an altitude outside -1000 ... 1000000 km,
# "E0002" a NaN latitude (gm_lat for to_geographic), "E0003" a NaN
# longitude (gm_long), a missing value such as np.nan or pandas.NA.
_Fault = Union[str, npt.NDArray[np.str_]]
# A thread count, 1 to 256: an int or a numpy integer (not a bool); None
# for one per processor this process may run on.
_Threads = Optional[SupportsIndex]

class Quantity(NamedTuple):
    """A quantity of a station's results: name, unit (UDUNITS), description,
    whether it depends on the altitude, whether it is a stored value rounded
    to thousandths, and the decimals the dialogue prints it with (None when
    it does not)."""

    name: str
    unit: str
    description: str
    at_altitude: bool
    thousandths: bool
    dialogue_decimals: Optional[int]

QUANTITIES: tuple[Quantity, ...]

class _Result:
    @property
    def fault(self) -> _Fault: ...
    def keys(self) -> tuple[str, ...]: ...
    def __getitem__(self, key: str) -> Union[_Field, _Fault]: ...
    def __iter__(self) -> Iterator[str]: ...
    def __len__(self) -> int: ...
    def to_dict(self) -> dict[str, Union[_Field, _Fault]]: ...
    # The position given first (lat, lon; gm_lat, gm_long for
    # to_geographic), then the fields and fault. Needs pandas.
    def to_dataframe(self) -> Any: ...

class StationResult(_Result):
    """The results of station(): one field per quantity of QUANTITIES, in
    its order (float32), and fault."""

    @property
    def gm_lat(self) -> _Field: ...
    @property
    def gm_long(self) -> _Field: ...
    @property
    def modip(self) -> _Field: ...
    @property
    def fh(self) -> _Field: ...
    @property
    def dip(self) -> _Field: ...
    @property
    def x_north(self) -> _Field: ...
    @property
    def y_east(self) -> _Field: ...
    @property
    def z_down(self) -> _Field: ...
    @property
    def f_total(self) -> _Field: ...
    @property
    def dec(self) -> _Field: ...
    @property
    def gm_lat_raw(self) -> _Field: ...
    @property
    def gm_long_raw(self) -> _Field: ...
    @property
    def modip_raw(self) -> _Field: ...
    @property
    def dip_raw(self) -> _Field: ...

class GeomagneticResult(_Result):
    """The results of to_geomagnetic(): gm_lat, gm_long (float32) and fault."""

    @property
    def gm_lat(self) -> _Field: ...
    @property
    def gm_long(self) -> _Field: ...

class GeographicResult(_Result):
    """The results of to_geographic(): lat, lon (float32) and fault."""

    @property
    def lat(self) -> _Field: ...
    @property
    def lon(self) -> _Field: ...

def station(lat: _Values, lon: _Values, altitude_km: _Values = 300.0, *,
            threads: _Threads = None) -> StationResult:
    """The dialogue's results for stations (degrees, km); see help(magstation.station).
    Never raises for a station: a fault or a refused input (an altitude out
    of range, a NaN latitude or longitude) is its code in fault, with NaN
    in its fields."""

def to_geomagnetic(lat: _Values, lon: _Values, *, threads: _Threads = None) -> GeomagneticResult:
    """Geographic to geomagnetic dipole coordinates, degrees; fault "E0002"
    for a NaN lat, "E0003" for a NaN lon."""

def to_geographic(gm_lat: _Values, gm_long: _Values, *, threads: _Threads = None) -> GeographicResult:
    """Geomagnetic dipole coordinates to geographic ones, degrees (lon 0 to
    360); fault "E0002" for a NaN gm_lat, "E0003" for a NaN gm_long."""

def grid(lat: str = "-90:90:1", lon: str = "0:359:1", altitude_km: _Number = 300,
         vars: Union[str, Iterable[str]] = ("modip", "dip", "fh", "gm_lat", "gm_long"), *,
         threads: _Threads = None) -> Any:
    """The station results on a latitude-longitude grid as an xarray.Dataset,
    as magstation-grid writes it ("START:STOP:STEP" ranges, an altitude in
    -1000 ... 1000000 km; ValueError with the tool's message for what it
    refuses). Needs xarray."""
