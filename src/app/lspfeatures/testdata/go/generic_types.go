package p

type List[T any] struct {
	head *node[T]
	size int
}

type node[T any] struct {
	val  T
	next *node[T]
}

type Set[T comparable] map[T]struct{}

type Tree[T interface{ Less(T) bool }] struct{ root *T }
