package p

type Ordered interface {
	Integer | Float | ~string
}

type Integer interface{ ~int | ~int8 }

type Float interface{ ~float32 | ~float64 }

type C[T any] interface {
	*T
	Set(string)
}
