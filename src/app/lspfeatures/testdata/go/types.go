package p

type (
	ID   int
	Name = string
	Fn   func(int) error
	M    map[string][]int
	Ch   <-chan struct{}
	P    *int
	Arr  [8]byte
	Sl   []int
)

type N [N2]int

type Alias = struct {
	X int
}
